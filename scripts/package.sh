#!/usr/bin/env bash
# Builds the two packages into dist/, from the native and the 32-bit Windows build:
#   dist/teskmod_<version>_<arch>.deb   Debian package: apt install ./dist/teskmod_*.deb
#   dist/TESKMod-<version>-win32.zip    the Windows service and everything beside it
#   dist/TESKMod-<version>-win32.msi    the same files as a Windows installer (build_msi.sh)
# The version is the CMake project's (project() in CMakeLists.txt); what goes where is
# cmake/packaging.cmake. Only the shipped targets are built, not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
umask 022

bash scripts/setup.sh

build_shipped() {
    local preset=$1 log
    [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
    log=$(mktemp)
    if ! cmake --build "build/$preset" --target teskmod_package_files >"$log" 2>&1; then
        grep -vE '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || true
        rm -f "$log"
        echo "package: build of $preset failed" >&2
        exit 1
    fi
    rm -f "$log"
}
build_shipped native
build_shipped win32

version=$(cat build/native/packaging/version)
if [ "$(cat build/win32/packaging/version)" != "$version" ]; then
    echo "package: build/win32 has version $(cat build/win32/packaging/version), build/native $version" >&2
    exit 1
fi
# Time stamps of the packed files: the last commit's, so that a rebuild of the same
# sources gives the same packages.
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$epoch

work=build/package
rm -rf "$work"
mkdir -p "$work" dist
rm -f dist/teskmod_*.deb dist/TESKMod-*-win32.zip dist/TESKMod-*-win32.msi

stamp_files() {
    find "$1" -exec touch -h -d "@$epoch" {} +
}

# ---- Debian package -------------------------------------------------------------
arch=$(dpkg --print-architecture)
# dpkg-shlibdeps takes libraries under debian/<package>/ as the package's own.
pkg=$work/debian/teskmod
cmake --install build/native --component teskmod --prefix "$ROOT/$pkg" >"$work/install-native.log"

elf_files=()
while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    elf_files+=("$file")
    case "$file" in
        *.so) strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file" ;;
        *)    strip --remove-section=.comment --remove-section=.note "$file" ;;
    esac
done < <(find "$pkg" -type f -print0)

if [ -d "$pkg/usr/share/man" ]; then
    find "$pkg/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
fi
doc=$pkg/usr/share/doc/teskmod
install -m 644 packaging/debian/copyright "$doc/copyright"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control.in)
date=$(date -R -u -d "@$epoch")
sed -e "s/@VERSION@/$version/g" -e "s/@MAINTAINER@/$maintainer/" -e "s/@DATE@/$date/" \
    packaging/debian/changelog.in | gzip -9n >"$doc/changelog.gz"

mkdir -m 755 "$pkg/DEBIAN"  # also tells dpkg-shlibdeps where the package tree starts
printf 'Source: teskmod\n\nPackage: teskmod\nArchitecture: any\n' >"$work/debian/control"
# (Our own libraries have no version in their names, which it notes and then ignores.)
depends=$(cd "$work" && dpkg-shlibdeps -O "${elf_files[@]#"$work/"}" \
    2> >(grep -v "can't extract name and version from library name" >&2) |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# As dpkg-gencontrol counts it: KiB per file rounded up, one per folder and link.
installed_size=$(cd "$pkg" && find . -mindepth 1 \( -type f -printf '%s\n' -o -printf '1\n' \) |
    awk '{ total += int(($1 + 1023) / 1024) } END { print total }')

sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$arch/" \
    -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" \
    packaging/debian/control.in >"$pkg/DEBIAN/control"
install -m 644 packaging/debian/conffiles "$pkg/DEBIAN/conffiles"
install -m 755 packaging/debian/postinst packaging/debian/prerm packaging/debian/postrm "$pkg/DEBIAN/"
# Conffiles are checked by dpkg on their own, so md5sums leaves them out.
(cd "$pkg" && find . -type f ! -path './DEBIAN/*' -printf '%P\n' | LC_ALL=C sort |
    grep -vxFf <(sed 's|^/||' DEBIAN/conffiles) | xargs -d '\n' md5sum) >"$pkg/DEBIAN/md5sums"
chmod 644 "$pkg/DEBIAN/md5sums"
stamp_files "$pkg"
deb=dist/teskmod_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null

# ---- Windows zip ----------------------------------------------------------------
name=TESKMod-$version-win32
folder=$work/$name
cmake --install build/win32 --component teskmod --prefix "$ROOT/$folder" >"$work/install-win32.log"
shopt -s nullglob nocaseglob
programs=("$folder"/*.exe "$folder"/*.dll)
shopt -u nullglob nocaseglob
i686-w64-mingw32-strip "${programs[@]}"
# Every library a program imports is a Windows system library or lies beside it.
missing=0
for program in "${programs[@]}"; do
    for dll in $(i686-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        lower=${dll,,}
        grep -qxF "$lower" packaging/windows/system-dlls.txt && continue
        [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ] && continue
        echo "package: ${program##*/} needs $dll, which is neither in the zip nor a system library" >&2
        missing=1
    done
done
[ "$missing" -eq 0 ] || exit 1
stamp_files "$folder"
zip_file=$ROOT/dist/$name.zip
(cd "$work" && zip -q -X -r -9 "$zip_file" "$name")

# ---- Windows installer -----------------------------------------------------------
bash scripts/build_msi.sh "$folder" "$version" "dist/$name.msi"

ls -l "$deb" "dist/$name.zip" "dist/$name.msi"
