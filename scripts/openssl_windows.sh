#!/usr/bin/env bash
# Builds OpenSSL's libcrypto and libssl for one Windows target from Debian's source package
# of the release the native build uses (libssl-dev's version), static, for the oldest
# Windows the programs support (XP SP3), and prints the folder holding include/ and lib/.
#   openssl_windows.sh TRIPLE      (i686-w64-mingw32 or x86_64-w64-mingw32)
# The result is kept once per machine, outside any clone, in
#   ${TESKMOD_CACHE:-/var/cache/teskmod}/openssl-<Debian version>-<TRIPLE>/
# (~/.cache/teskmod when that cannot be written), so later builds and other clones reuse it.
# Clones building at once wait for each other (flock), and the folder appears whole or not
# at all (built aside, renamed at the end). cmake/openssl.cmake runs this at configure time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
triple=${1:?usage: openssl_windows.sh i686-w64-mingw32|x86_64-w64-mingw32}
case "$triple" in
    i686-w64-mingw32) target=mingw ;;
    x86_64-w64-mingw32) target=mingw64 ;;
    *) echo "openssl: unknown target $triple" >&2; exit 2 ;;
esac

version=$(dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null || true)
if [ -z "$version" ]; then
    echo "openssl: libssl-dev is not installed (run scripts/setup.sh)" >&2
    exit 1
fi

# What the libraries are built with. A change here is a new recipe: the cached build of
# another recipe is replaced.
#  - _WIN32_WINNT/WINVER 0x0501: the seed comes from CryptGenRandom (BCryptGenRandom is
#    Vista's) and the locks are critical sections (slim reader/writer locks are Vista's).
#  - no-async: its fibres are not used; no-engine, no-dso, no-module: nothing is loaded at
#    run time, every algorithm is in the library.
#  - no-autoload-config: no openssl.cnf is read behind the service's back.
#  - no-comp: TLS compression is never offered.
#  - the configuration folder is one only administrators may write (OpenSSL's default for
#    32-bit builds, under "Program Files (x86)", does not exist on 32-bit Windows and any
#    user could create it).
recipe=(no-shared no-async no-engine no-dso no-module no-autoload-config no-comp no-tests
        -D_WIN32_WINNT=0x0501 -DWINVER=0x0501
        "--openssldir=C:/Program Files/Common Files/SSL" "--prefix=C:/Program Files/OpenSSL")
stamp_text="openssl $version $triple ${recipe[*]}"

default_root=/var/cache/teskmod
root=${TESKMOD_CACHE:-}
if [ -z "$root" ]; then
    root=$default_root
    if ! mkdir -p "$root" 2>/dev/null || [ ! -w "$root" ]; then
        root=${XDG_CACHE_HOME:-$HOME/.cache}/teskmod
    fi
fi
mkdir -p "$root"
name="openssl-$version-$triple"
dest="$root/$name"

built() {
    [ -f "$dest/lib/libssl.a" ] && [ -f "$dest/lib/libcrypto.a" ] &&
        [ -f "$dest/include/openssl/ssl.h" ] &&
        [ "$(cat "$dest/BUILT-WITH" 2>/dev/null)" = "$stamp_text" ]
}

if built; then
    printf '%s\n' "$dest"
    exit 0
fi

exec 9>"$root/$name.lock"
flock 9
if built; then  # another clone finished it while this one waited
    printf '%s\n' "$dest"
    exit 0
fi

rm -rf "$root/.build-$name".*  # left by a build that was stopped (the lock is ours)
work=$(mktemp -d "$root/.build-$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "openssl: building $version for $triple into $dest (once per machine)" >&2
started=$(date +%s)

source "$here/debian_source.sh"
src=$(debian_source "openssl=$version" "$work")
cd "$src"
if [ "$target" = mingw ]; then
    # Debian's pic.patch makes the 32-bit x86 assembler position independent through an
    # ELF global offset table, which PE/COFF has not: taken back for this target only.
    patch -R -p1 -s <debian/patches/pic.patch
fi

log="$work/build.log"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The posix flavour of the compiler, as the programs are built with.
if ! { ./Configure "$target" "${recipe[@]}" --cross-compile-prefix="$triple-" CC=gcc-posix &&
       make -j"$jobs" build_libs; } >"$log" 2>&1; then
    tail -30 "$log" >&2
    echo "openssl: the build for $triple failed (whole log above cut to its end)" >&2
    exit 1
fi

out="$work/out"
mkdir -p "$out/include/openssl" "$out/lib"
cp include/openssl/*.h "$out/include/openssl/"
cp libcrypto.a libssl.a "$out/lib/"
cp LICENSE.txt "$out/"
printf '%s\n' "$stamp_text" >"$out/BUILT-WITH"

# Replaced whole: a reader sees the old folder, none (and then waits on the lock), or the
# new one.
if [ -e "$dest" ]; then
    old=$(mktemp -d "$root/.old-$name.XXXXXX")
    mv "$dest" "$old/"
    mv "$out" "$dest"
    rm -rf "$old"
else
    mv "$out" "$dest"
fi
echo "openssl: built for $triple in $(( $(date +%s) - started )) s" >&2
printf '%s\n' "$dest"
