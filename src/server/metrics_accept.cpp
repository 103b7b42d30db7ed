#include <cctype>
#include <cstdlib>
#include <string>

#include "server/metrics_text.h"

namespace {

std::string Trimmed(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One media range of an Accept header: its type in lower case, its version parameter
// (empty when it has none) and its q-value (1 without one; 0 when it cannot be read).
struct MediaRange {
    std::string type;
    std::string version;
    double q = 1.0;
};

MediaRange ReadRange(const std::string& item) {
    MediaRange range;
    std::size_t semicolon = item.find(';');
    range.type = Lower(Trimmed(item.substr(0, semicolon)));
    while (semicolon != std::string::npos) {
        std::size_t next = item.find(';', semicolon + 1);
        std::string parameter = item.substr(semicolon + 1, next == std::string::npos ? next : next - semicolon - 1);
        semicolon = next;
        std::size_t equals = parameter.find('=');
        if (equals == std::string::npos) continue;
        std::string name = Lower(Trimmed(parameter.substr(0, equals)));
        std::string value = Trimmed(parameter.substr(equals + 1));
        if (name == "version") {
            range.version = value;
        } else if (name == "q") {
            char* end = nullptr;
            double q = std::strtod(value.c_str(), &end);
            range.q = (value.empty() || *end != '\0' || !(q >= 0.0 && q <= 1.0)) ? 0.0 : q;
        }
    }
    return range;
}

// The preference a header gives one format: the highest q of the ranges that name its
// type with a version it serves, or -1 when no range names the type at all.
struct Preference {
    double named = -1.0;     // ranges that name the type
    double wildcard = -1.0;  // "*/*" and "major/*"
    double Effective() const { return named >= 0.0 ? named : wildcard; }
};

void Consider(Preference& preference, const MediaRange& range, const char* type,
              const char* version, const char* major) {
    if (range.type == type) {
        if (range.version.empty() || range.version == version) {
            if (range.q > preference.named) preference.named = range.q;
        } else if (preference.named < 0.0) {
            preference.named = 0.0;  // named, but only in versions not served
        }
    } else if (range.type == "*/*" || range.type == major) {
        if (range.q > preference.wildcard) preference.wildcard = range.q;
    }
}

}  // namespace

MetricsFormat ChooseMetricsFormat(const char* accept) {
    if (accept == nullptr) return MetricsFormat::kPrometheusText;
    Preference openMetrics, text;
    std::string header = accept;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = header.find(',', start);
        MediaRange range = ReadRange(header.substr(start, comma == std::string::npos ? comma : comma - start));
        Consider(openMetrics, range, "application/openmetrics-text", "1.0.0", "application/*");
        Consider(text, range, "text/plain", "0.0.4", "text/*");
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A wildcard alone does not ask for OpenMetrics: the text format is the default.
    if (openMetrics.named > 0.0 && openMetrics.named >= text.Effective()) return MetricsFormat::kOpenMetrics;
    return MetricsFormat::kPrometheusText;
}

const char* MetricsContentType(MetricsFormat format) {
    return format == MetricsFormat::kOpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}
