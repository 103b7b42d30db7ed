#pragma once

// The event-log source "TESKMod" as the event log finds it: its key under the
// Application log, naming the executable that holds its message table.

// Registers the source with executablePath as its message file (REG_EXPAND_SZ) and the
// types of entry it writes (errors and warnings). 0 or the registry's error code.
int RegisterEventMessageFile(const char* executablePath);

// Removes the source's key; a source that was never registered gives 0.
int RemoveEventMessageFile();
