// Any Accept header and any register contents: the format choice must not fail, and the
// page must stay well formed (valid UTF-8, every line a comment or "name[{labels}] value",
// OpenMetrics ending in "# EOF").
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "server/metrics_text.h"

namespace {

bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (extra == 9 || (extra > 0 && i + extra >= text.size())) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

// A sample line: a name of [a-z_], then labels whose values hold no raw quote or line
// end, then one space and a value.
bool SampleLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (std::islower(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
    if (i == 0) return false;
    if (i < line.size() && line[i] == '{') {
        for (++i; i < line.size() && line[i] != '}';) {
            while (i < line.size() && line[i] != '=') ++i;
            if (i + 1 >= line.size() || line[i + 1] != '"') return false;
            for (i += 2; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\') ++i;
            }
            if (i >= line.size()) return false;
            ++i;  // the closing quote
            if (i < line.size() && line[i] == ',') ++i;
        }
        if (i >= line.size()) return false;
        ++i;
    }
    return i + 1 < line.size() && line[i] == ' ' && line.find(' ', i + 1) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
    const std::size_t headerSize = newline != nullptr ? static_cast<std::size_t>(newline - bytes) : size;
    const std::string accept(bytes, headerSize);
    const MetricsFormat format = ChooseMetricsFormat(accept.c_str());

    auto snapshot = std::make_unique<MetricsSnapshot>();
    const std::size_t rest = size - headerSize;
    const std::size_t registers = rest / 2 < kSnapshotRegisters ? rest / 2 : kSnapshotRegisters;
    std::memcpy(snapshot->holding, bytes + headerSize, registers * 2);
    snapshot->adapters.push_back(AdapterRates{std::string(bytes, headerSize < 40 ? headerSize : 40), 1, 2});
    snapshot->dataCenters.push_back(DataCenterLink{accept.substr(0, 55), true});
    const std::string page = RenderMetrics(*snapshot, format);

    if (!ValidUtf8(page)) std::abort();
    std::size_t start = 0;
    while (start < page.size()) {
        std::size_t end = page.find('\n', start);
        if (end == std::string::npos) std::abort();  // every line ends with a line end
        std::string line = page.substr(start, end - start);
        if (line.rfind("# ", 0) != 0 && !SampleLine(line)) std::abort();
        start = end + 1;
    }
    if (format == MetricsFormat::kOpenMetrics && page.substr(page.size() - 6) != "# EOF\n") std::abort();
    return 0;
}
