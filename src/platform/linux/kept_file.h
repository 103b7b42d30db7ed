#pragma once

// A file of /proc or /sys read again and again: it stays open and each read starts at
// its beginning, which gives the kernel's current figures without opening it anew.
// Reads may come from several threads at once.

#include <atomic>
#include <mutex>
#include <string>

class KeptFile {
public:
    explicit KeptFile(std::string path) : path_(std::move(path)) {}
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // The whole file into text; false when it cannot be opened or read. A file that
    // cannot be opened is tried again at the next read.
    bool Read(std::string& text);

private:
    int Descriptor();

    std::string path_;
    std::mutex opening_;
    std::atomic<int> fd_{-1};
};
