#pragma once

// What a file is before it is read: there or not, readable or not, and its size and
// modification time, which tell whether it changed since it was last read.
// Windows: GetFileAttributesExA and CreateFileA. Linux: stat and open.

#include <cstdint>

enum class FileState { kMissing, kReadable, kUnreadable };

struct FileProbe {
    FileState state = FileState::kMissing;
    int error = 0;        // the system's error code when unreadable
    bool folder = false;  // the path names a folder (then unreadable)
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's finest unit of file time
    // Every user of the system may read it (Linux: the mode's "others" read bit; Windows:
    // never said, its access lists are not judged here).
    bool everyoneMayRead = false;

    // The same file content as far as size and modification time tell.
    bool SameStamp(const FileProbe& other) const {
        return state == other.state && size == other.size && modified == other.modified;
    }
};

// A path that names nothing (or lies under a missing folder) is missing; one that names a
// folder, or a file that may not be opened for reading, is unreadable.
FileProbe ProbeFile(const char* path);
