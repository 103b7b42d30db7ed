#!/usr/bin/env bash
# Installs what the build and the tests need, quietly and only when missing.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    NEED_UPDATE=1
fi

for pkg in cmake ninja-build g++ pkg-config iproute2 googletest libmodbus-dev \
           g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
           g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
           wine wine32:i386 wine64 xvfb xauth x11-utils \
           clang-14 libclang-rt-14-dev \
           dpkg-dev lintian zip unzip python3 python3-pymodbus python3-serial-asyncio \
           systemd adduser util-linux; do
    have_pkg "$pkg" || need+=("$pkg")
done

if [ ${#need[@]} -gt 0 ] || [ -n "${NEED_UPDATE:-}" ]; then
    echo "setup: installing ${need[*]:-package lists}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null >/dev/null
    if [ ${#need[@]} -gt 0 ]; then
        apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null >/dev/null
    fi
fi
