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
           systemd adduser util-linux prometheus msitools wixl; do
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
# alike). apt-get source needs source entries: they are made from the machine's own
# package sources in a scratch folder, so the system's apt setup is left as it is.
CIVETWEB_LINK=/usr/local/src/civetweb
if [ ! -f "$CIVETWEB_LINK/src/civetweb.c" ]; then
    echo "setup: fetching the civetweb source package" >&2
    scratch=$(mktemp -d)
    chmod 755 "$scratch"  # apt downloads as its own user
    mkdir -p "$scratch/parts" "$scratch/lists/partial"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$scratch/parts/$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$scratch/sources.list"
    else
        : >"$scratch/sources.list"
    fi
    apt_src=(-o "Dir::Etc::SourceList=$scratch/sources.list" -o "Dir::Etc::SourceParts=$scratch/parts"
             -o "Dir::State::Lists=$scratch/lists")
    apt-get "${apt_src[@]}" update -qq </dev/null >/dev/null
    (cd "$scratch" && apt-get "${apt_src[@]}" source -qq civetweb </dev/null >/dev/null 2>&1)
    unpacked=$(find "$scratch" -maxdepth 1 -type d -name 'civetweb-*' | head -1)
    [ -n "$unpacked" ] && [ -f "$unpacked/src/civetweb.c" ] || { echo "setup: civetweb source not found" >&2; exit 1; }
    mkdir -p /usr/local/src
    rm -rf "/usr/local/src/$(basename "$unpacked")"
    mv "$unpacked" /usr/local/src/
    ln -sfn "/usr/local/src/$(basename "$unpacked")" "$CIVETWEB_LINK"
    rm -rf "$scratch"
fi
