#pragma once

#include <string>
#include <vector>

// A stand-in debug-screen viewer for tests: opened on construction, it collects every
// block handed over by DebugMessage until it is destroyed. Each target has its own.
class DebugScreenProbe {
public:
    // With the wrong class or title the window exists but must not be used (Windows).
    explicit DebugScreenProbe(const char* windowClass = nullptr, const char* title = nullptr);
    ~DebugScreenProbe();
    DebugScreenProbe(const DebugScreenProbe&) = delete;
    DebugScreenProbe& operator=(const DebugScreenProbe&) = delete;

    bool open() const;
    // Blocks received so far, each the raw 1024 bytes. (Linux hands each over once and
    // holds only a few at a time; Windows keeps them all.)
    std::vector<std::string> blocks();
    // The blocks received since the last call, on every target.
    std::vector<std::string> newBlocks();

    struct State;  // per-target details

private:
    State* state_;
};

// Each block received so far as the text it carries.
inline std::vector<std::string> Traces(DebugScreenProbe& viewer) {
    std::vector<std::string> lines;
    for (const std::string& block : viewer.blocks()) lines.emplace_back(block.c_str());
    return lines;
}

// True when one of blocks holds a text that starts with start.
inline bool HasTrace(const std::vector<std::string>& blocks, const std::string& start) {
    for (const std::string& b : blocks) {
        if (std::string(b.c_str()).rfind(start, 0) == 0) return true;
    }
    return false;
}
