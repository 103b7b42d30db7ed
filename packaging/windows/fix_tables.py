"""Sets in the installer's tables what wixl has no words for (scripts/build_msi.sh):

- the settings file's component is never overwritten and never removed (attributes
  NeverOverwrite 128 + Permanent 16), so a repair, an upgrade and a removal keep the
  file as the site edited it;
- the site's properties reach the installation's elevated part also where the
  installing user is no administrator (SecureCustomProperties);
- the event-log source's message file is an expandable string ("#%"; wixl would write
  the text itself);
- an older version is removed right after InstallInitialize, before this version's
  files and its -I, so that -I finds no service entry of the old one;
- the site's settings are written right after the files, and -I runs last before
  InstallFinalize: wixl places a custom action's Before/After differently from one
  build to the next, so both get their numbers here.

    fix_tables.py FOLDER   (FOLDER holds Component.idt, Property.idt, Registry.idt and
                            InstallExecuteSequence.idt, rewritten in place)
"""
import os
import sys

SITE_PROPERTIES = "PORT;DESC;LOCATION;ALLOW;READONLY;DATACENTER_IP;METRICS_PORT;TLS_PORT"


def edit(folder, table, change):
    path = os.path.join(folder, table + ".idt")
    with open(path, newline="", encoding="utf-8") as f:
        lines = f.read().split("\r\n")
    head, rows = lines[:3], [line.split("\t") for line in lines[3:] if line]
    changed = change(rows)
    if changed != 1:
        sys.exit(f"fix_tables: {table}: {changed} rows changed, 1 expected")
    with open(path, "w", newline="", encoding="utf-8") as f:
        f.write("\r\n".join(head + ["\t".join(row) for row in rows]) + "\r\n")


def each(rows, key_column, key, column, value):
    count = 0
    for row in rows:
        if row[key_column] == key:
            row[column] = value(row[column])
            count += 1
    return count


folder = sys.argv[1]
edit(folder, "Component", lambda rows: each(rows, 0, "Settings", 3, lambda old: str(int(old) | 16 | 128)))
edit(folder, "Property", lambda rows: each(rows, 0, "SecureCustomProperties", 1,
                                           lambda old: ";".join(filter(None, [old, SITE_PROPERTIES]))))
edit(folder, "Registry", lambda rows: each(rows, 3, "EventMessageFile", 4, lambda old: "#%[#TESKModSvc.exe]"))
edit(folder, "InstallExecuteSequence", lambda rows: each(rows, 0, "RemoveExistingProducts", 2, lambda old: "1501"))
# InstallFiles is 4000 and InstallFinalize 6600 in every installer wixl writes.
edit(folder, "InstallExecuteSequence", lambda rows: each(rows, 0, "WriteSiteSettings", 2, lambda old: "4001"))
edit(folder, "InstallExecuteSequence", lambda rows: each(rows, 0, "InstallService", 2, lambda old: "6599"))
