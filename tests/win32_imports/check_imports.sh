#!/usr/bin/env bash
# Reads the import tables of the 32-bit programs and the board library with
# i686-w64-mingw32-objdump -p and checks them against the oldest Windows they support:
# every imported DLL!function must be listed in minimum-windows-xp-sp3.txt, and the
# operating-system and subsystem versions in their headers must not ask for more than
# that Windows. A program missing from the build fails; tesk_status.exe is checked
# where the build has it.
# Prints what it found per program and ends with "N passed, N failed"; exit status 1 on
# any failure.
#   check_imports.sh [BUILD_FOLDER]   (default build/win32)
set -uo pipefail
cd "$(dirname "$0")/../.."
HERE=tests/win32_imports
ALLOWED=$HERE/minimum-windows-xp-sp3.txt
BUILD=${1:-build/win32}
OBJDUMP=i686-w64-mingw32-objdump
REQUIRED=(TESKModSvc.exe Tesk4.dll tesk_discover.exe debug_screen_viewer.exe tls_probe.exe)
OPTIONAL=(tesk_status.exe)

passed=0
failed=0

# DLL!function lines from the data file (the DLL in lower case), the version line,
# and the notes on functions known to be too new.
allowed=$(awk '/^[^#[:space:]]+![^[:space:]]+$/ { split($0, p, "!"); print tolower(p[1]) "!" p[2] }' "$ALLOWED" | sort -u)
limit=$(awk '$1 == "version" { print $2; exit }' "$ALLOWED")
if [ -z "$allowed" ] || [ -z "$limit" ]; then
    echo "$ALLOWED holds no functions or no version line"
    echo "0 passed, 1 failed"
    exit 1
fi

# "major.minor" at most the limit?
version_fits() {
    local want=$1 major minor lmajor lminor
    IFS=. read -r major minor <<<"$want"
    IFS=. read -r lmajor lminor <<<"$limit"
    [ "$major" -lt "$lmajor" ] || { [ "$major" -eq "$lmajor" ] && [ "$minor" -le "$lminor" ]; }
}

# The imports of one file as dll!function (dll in lower case; dll!#N for an import by
# ordinal), one a line.
imports_of() {
    awk '/^\tDLL Name: / { dll = tolower($3); next }
         /^[^\t]/ { dll = "" }
         dll != "" && /^\t[0-9a-fA-F]+\t/ {
             if ($3 == "<none>") print dll "!#" $2; else print dll "!" $3
         }' "$1"
}

header_field() { awk -v f="$1" '$1 == f { print $2; exit }' "$2"; }

check_file() {
    local name=$1 file=$BUILD/$1 dump problems=()
    dump=$(mktemp)
    if ! "$OBJDUMP" -p "$file" >"$dump" 2>&1; then
        echo "   FAIL  $name: objdump cannot read $file"
        failed=$((failed + 1))
        rm -f "$dump"
        return
    fi
    local format os subsystem list dlls count
    format=$(sed -n 's/.*file format //p' "$dump" | head -1)
    os=$(header_field MajorOSystemVersion "$dump").$(header_field MinorOSystemVersion "$dump")
    subsystem=$(header_field MajorSubsystemVersion "$dump").$(header_field MinorSubsystemVersion "$dump")
    list=$(imports_of "$dump" | sort -u)
    count=$(grep -c . <<<"$list")
    dlls=$(cut -d'!' -f1 <<<"$list" | sort -u | tr '\n' ' ')
    echo "$name: $format, OS version $os, subsystem $subsystem, $count functions from ${dlls% }"

    [ "$format" = pei-i386 ] || problems+=("not a 32-bit Windows file ($format)")
    version_fits "$os" || problems+=("asks for OS version $os, above $limit")
    version_fits "$subsystem" || problems+=("asks for subsystem version $subsystem, above $limit")
    [ "$count" -gt 0 ] || problems+=("no imports found: the objdump output was not understood")
    local unknown
    unknown=$(comm -23 <(printf '%s\n' "$list") <(printf '%s\n' "$allowed"))
    while IFS= read -r entry; do
        [ -n "$entry" ] || continue
        local note
        note=$(awk -v e="${entry,,}" '$1 == "too-new" && tolower($2) == e { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' "$ALLOWED")
        problems+=("imports $entry, which is not listed as present on Windows XP SP3${note:+ ($note)}")
    done <<<"$unknown"
    rm -f "$dump"

    if [ ${#problems[@]} -eq 0 ]; then
        echo "   ok    $name"
        passed=$((passed + 1))
    else
        echo "   FAIL  $name"
        printf '         %s\n' "${problems[@]}"
        failed=$((failed + 1))
    fi
}

echo "== imports against $ALLOWED (version $limit, $(grep -c . <<<"$allowed") functions)"
for name in "${REQUIRED[@]}"; do
    if [ -f "$BUILD/$name" ]; then
        check_file "$name"
    else
        echo "   FAIL  $name: not in $BUILD"
        failed=$((failed + 1))
    fi
done
for name in "${OPTIONAL[@]}"; do
    [ -f "$BUILD/$name" ] && check_file "$name"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
