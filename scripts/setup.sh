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
           systemd adduser util-linux prometheus libssl-dev openssl; do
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

# The embedded HTTP server of the metrics endpoint is built from Debian's civetweb source
# package for both targets (the Windows build needs the sources, and one build keeps both
# alike).
source "$(dirname "$0")/debian_source.sh"
CIVETWEB_LINK=/usr/local/src/civetweb
if [ ! -f "$CIVETWEB_LINK/src/civetweb.c" ]; then
    echo "setup: fetching the civetweb source package" >&2
    mkdir -p /usr/local/src
    unpacked=$(debian_source civetweb /usr/local/src)
    [ -f "$unpacked/src/civetweb.c" ] || { echo "setup: civetweb source not found" >&2; exit 1; }
    ln -sfn "$unpacked" "$CIVETWEB_LINK"
fi
