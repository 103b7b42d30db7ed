#pragma once

// Access lists of a chosen length for tests.

#include <cstddef>
#include <string>

// Entries of 10.0.0.0/8 (none holds 127.0.0.1), then blanks, to exactly length
// characters: a list whose next entry starts at a chosen place.
inline std::string AccessListOfLength(std::size_t length) {
    std::string list;
    for (int i = 0; list.size() + 16 <= length; ++i) {
        list += "10." + std::to_string(i / 250 % 256) + "." + std::to_string(i % 250) + ".1/32;";
    }
    list.append(length - list.size(), ' ');
    return list;
}
