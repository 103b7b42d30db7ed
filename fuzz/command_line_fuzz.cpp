// A command line of any text: split into words, then read every option to the end, as
// the program entry does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program/command_line.h"

namespace {
void Discard(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int count = 0;
    char** words = SplitCommandLine(text.c_str(), &count);
    if (words == nullptr) return 0;
    if (words[count] != nullptr) std::abort();

    OptionReader reader;
    // Every call steps at least one letter forward, so the letters bound the calls.
    std::size_t limit = text.size() + 2;
    while (ReadOption(reader, count, words, Discard) != -1) {
        if (limit-- == 0) std::abort();
        if (reader.argument != nullptr) (void)std::strlen(reader.argument);
    }

    int copied = 0;
    char** copy = CopyWords(count, words, &copied);
    if (copy != nullptr) {
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(copy[i], words[i]) != 0) std::abort();
        }
        FreeArgumentVector(copy);
    }
    FreeArgumentVector(words);
    return 0;
}
