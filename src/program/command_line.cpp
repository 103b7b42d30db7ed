#include "program/command_line.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

constexpr char kOptionLetters[] = "?lsSIUW";
constexpr char kLettersWithArgument[] = "lW";

// One block: the pointer array, then the text area of length + 2 bytes.
char** AllocateVector(std::size_t slots, std::size_t textBytes) {
    void* block = std::malloc(slots * sizeof(char*) + textBytes);
    return static_cast<char**>(block);
}

void StepLetter(OptionReader& reader, char** words) {
    ++reader.position;
    if (words[reader.index][reader.position] == '\0') {
        ++reader.index;
        reader.position = 1;
    }
}

void Complain(OptionErrorWriter write, char** words, const char* message, char letter) {
    const char tail[] = {letter, '\n', '\0'};
    write(words[0]);
    write(message);
    write(tail);
}

}  // namespace

char** SplitCommandLine(const char* text, int* count) {
    std::size_t length = std::strlen(text);
    std::size_t slots = (length + 2) / 2 + 1;
    char** words = AllocateVector(slots, length + 2);
    if (words == nullptr) return nullptr;
    char* out = reinterpret_cast<char*>(words + slots);

    bool quoted = false;
    bool open = false;
    bool fresh = true;
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                *out++ = c;
            }
        } else if (IsBlank(c)) {
            if (open) *out++ = '\0';
            open = false;
            fresh = true;
        } else {
            if (fresh) words[n++] = out;
            fresh = false;
            open = true;
            if (c == '"') {
                quoted = true;
            } else {
                *out++ = c;
            }
        }
    }
    *out = '\0';
    words[n] = nullptr;
    *count = n;
    return words;
}

char** CopyWords(int argc, char* const* argv, int* count) {
    std::size_t textBytes = 1;
    for (int i = 0; i < argc; ++i) textBytes += std::strlen(argv[i]) + 1;
    char** words = AllocateVector(static_cast<std::size_t>(argc) + 1, textBytes);
    if (words == nullptr) return nullptr;
    char* out = reinterpret_cast<char*>(words + argc + 1);
    for (int i = 0; i < argc; ++i) {
        std::size_t size = std::strlen(argv[i]) + 1;
        std::memcpy(out, argv[i], size);
        words[i] = out;
        out += size;
    }
    words[argc] = nullptr;
    *count = argc;
    return words;
}

void FreeArgumentVector(char** words) { std::free(words); }

int ReadOption(OptionReader& reader, int count, char** words, OptionErrorWriter write) {
    if (reader.position == 1) {
        if (reader.index >= count) return -1;
        const char* word = words[reader.index];
        if (word[0] != '-' || word[1] == '\0') return -1;
        if (std::strcmp(word, "--") == 0) {
            ++reader.index;
            return -1;
        }
    }
    const char* word = words[reader.index];
    char letter = word[reader.position];
    if (letter == ':' || std::strchr(kOptionLetters, letter) == nullptr) {
        Complain(write, words, ": illegal option -- ", letter);
        StepLetter(reader, words);
        return '?';
    }
    if (std::strchr(kLettersWithArgument, letter) == nullptr) {
        StepLetter(reader, words);
        reader.argument = nullptr;
        return letter;
    }
    const char* rest = word + reader.position + 1;
    reader.position = 1;
    ++reader.index;
    if (*rest != '\0') {
        reader.argument = rest;
    } else if (reader.index < count) {
        reader.argument = words[reader.index++];
    } else {
        Complain(write, words, ": option requires an argument -- ", letter);
        reader.argument = nullptr;
        return '?';
    }
    return letter;
}
