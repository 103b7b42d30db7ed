#pragma once

// The private-profile rules on the text of a settings file, apart from any file access,
// so that they can be checked on every target:
// - "[name]" starts a section; "key=value" lines belong to the latest section;
// - section and key names are compared without regard to case, blanks around names and
//   values do not count, and a value in matching single or double quotes loses them;
// - the first matching section and key win;
// - lines end with "\n" or "\r\n";
// - a UTF-8 byte-order mark at the start of the text is not part of the first line, so
//   a section heading right after it is found (an editor that saves UTF-8 may add one).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view key);

// The text with key in section set to value; every other line is kept as it was.
// A missing key is added at the end of its section, a missing section at the end; a
// byte-order mark at the start stays.
std::string IniAssign(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

struct IniEntry {
    std::string key;    // as written, blanks around it gone
    std::string value;  // as IniLookup reads it
};
// Every key line of the first section named section, in the order written (a key given
// twice comes twice); nullopt when the text has no such section.
std::optional<std::vector<IniEntry>> IniSectionEntries(std::string_view text, std::string_view section);
