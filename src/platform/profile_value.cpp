#include <vector>

#include "platform/profile.h"

std::optional<std::string> ReadWholeProfileValue(const char* section, const char* key,
                                                 const char* fallback, std::size_t limit,
                                                 const char* path) {
    constexpr std::size_t kFirstSize = 2048;
    // A buffer of limit + 2 bytes holds limit + 1 characters: a value that fills it is
    // longer than limit.
    const std::size_t largest = limit + 2;
    std::size_t size = kFirstSize < largest ? kFirstSize : largest;
    for (;;) {
        std::vector<char> buffer(size);
        std::size_t n = ReadProfileValue(section, key, fallback, buffer.data(), size, path);
        // The reader gives size - 1 characters for a value it cut (and for one that just
        // fits, which the next, larger read tells apart).
        if (n < size - 1) return std::string(buffer.data(), n);
        if (size == largest) return std::nullopt;
        size = size * 2 < largest ? size * 2 : largest;
    }
}
