#!/usr/bin/env bash
# Builds the Windows installer from a folder laid out as the zip's (every file in it is
# installed into Program Files\TESKMod):
#   build_msi.sh FOLDER VERSION OUTPUT.msi
# scripts/package.sh calls it with the zip's folder and the project's version; the
# installer tests also build one of a lower version to upgrade from. The template is
# packaging/windows/TESKMod.wxs.in; wixl (msitools) builds it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "$1" && pwd)
version=$2
output=$3

# Fixed for every version, so that each one replaces the one before it (a major upgrade).
upgrade_code=5f1c7e2a-3d4b-4c8e-9a61-2b7d0e4f9c13
# One product code per version, the same whenever that version is built again.
product_code=$(/usr/bin/python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), "TESKMod " + sys.argv[2]))' \
    "$upgrade_code" "$version")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files beside the executable and the settings file, one component each.
components=""
refs=""
for path in "$folder"/*; do
    name=${path##*/}
    case "$name" in TESKModSvc.exe | TESKMod.ini) continue ;; esac
    [ -f "$path" ] || { echo "build_msi: $name is not a plain file" >&2; exit 1; }
    id=File_${name//[^A-Za-z0-9_.]/_}
    components+="          <Component Id=\"$id\" Guid=\"*\"><File Id=\"$id\" Name=\"$name\" Source=\"$name\" KeyPath=\"yes\"/></Component>"$'\n'
    refs+="      <ComponentRef Id=\"$id\"/>"$'\n'
done
for needed in TESKModSvc.exe TESKMod.ini; do
    [ -f "$folder/$needed" ] || { echo "build_msi: $folder has no $needed" >&2; exit 1; }
done

COMPONENTS=$components REFS=$refs VERSION=$version PRODUCT_CODE=$product_code UPGRADE_CODE=$upgrade_code \
/usr/bin/python3 - "$ROOT/packaging/windows/TESKMod.wxs.in" "$work/TESKMod.wxs" <<'PY'
import os, sys
text = open(sys.argv[1], encoding="utf-8").read()
for name, value in (("@COMPONENTS@\n", os.environ["COMPONENTS"]), ("@COMPONENT_REFS@\n", os.environ["REFS"])):
    text = text.replace(name, value)
for name in ("VERSION", "PRODUCT_CODE", "UPGRADE_CODE"):
    text = text.replace("@" + name + "@", os.environ[name])
open(sys.argv[2], "w", encoding="utf-8").write(text)
PY

# The files' sources are named relative to the folder wixl runs in.
(cd "$folder" && wixl -a x86 -o "$work/TESKMod.msi" "$work/TESKMod.wxs")

# What wixl cannot say itself, set in its tables (msiinfo exports them, msibuild takes
# them back): see fix_tables.py.
for table in Component Property Registry InstallExecuteSequence; do
    msiinfo export "$work/TESKMod.msi" "$table" >"$work/$table.idt"
done
/usr/bin/python3 "$ROOT/packaging/windows/fix_tables.py" "$work"
(cd "$work" && msibuild TESKMod.msi -i Component.idt -i Property.idt -i Registry.idt -i InstallExecuteSequence.idt)

mv "$work/TESKMod.msi" "$output"
