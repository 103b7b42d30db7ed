#pragma once

#include <memory>

// Splitting the command line into words and reading the option letters.

// Splits text into words: blanks (tab, line feed, carriage return, space) separate
// words outside double quotes; quotes are dropped and may join text around them into
// one word ("" alone is an empty word); there is no escape character, and an unclosed
// quote takes the rest of the line. Returns a null-terminated vector in one block
// (release it with FreeArgumentVector) and the word count, or nullptr when the block
// cannot be allocated.
char** SplitCommandLine(const char* text, int* count);

// Copies argc words into one block of the same form.
char** CopyWords(int argc, char* const* argv, int* count);

void FreeArgumentVector(char** words);

// Holds a vector of SplitCommandLine or CopyWords and releases it when it goes.
struct ArgumentVectorRelease {
    void operator()(char** words) const { FreeArgumentVector(words); }
};
using ArgumentVector = std::unique_ptr<char*, ArgumentVectorRelease>;

// Where the option reader stands: the next word and the letter within it.
struct OptionReader {
    int index = 1;
    int position = 1;
    const char* argument = nullptr;  // the argument of the latest 'l' or 'W'
};

using OptionErrorWriter = void (*)(const char* text);

// The option letters: ? l s S I U W. Only l and W take an argument, attached (-lpath)
// or as the next word. Returns the letter, '?' for an unknown letter or a missing
// argument (after writing the message through write), or -1 at the first word that is
// not an option ("--" is stepped over).
int ReadOption(OptionReader& reader, int count, char** words, OptionErrorWriter write);
