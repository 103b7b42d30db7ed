// The [TLS] section read: the port as the other port keys, the files from the
// executable's folder unless absolute, PlainTCP missing (on), written, unreadable (off),
// or off with nothing to serve over TLS (kept on), and the handshake's deadline held.
#include "program/tls_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Where a case expects a problem it expects exactly one, so a fault reported twice fails as well.
// A deadline left empty is 10 seconds.
TEST(TlsSettings, ValuesAsWritten) {
    struct Case {
        const char* what;
        TlsSettingsText text;
        int port;
        bool plainTcp;
        int handshakeSeconds;
        const char* problem;  // a part of the one problem said; nullptr: none
    };
    // A null plain stands for a key that is missing and "" for one written without a value. The
    // two must stay distinct: the first leaves the plain port on, the second turns it off.
    auto text = [](const char* port, const char* plain = nullptr, const char* handshake = "") {
        TlsSettingsText t;
        t.port = port;
        t.plainTcp = plain;
        t.handshakeTimeout = handshake;
        return t;
    };
    // 65538 must be refused and not cut down, since in 16 bits it would become port 2. PlainTCP
    // off is honoured only beside a TLS port; with port 0 it would leave nothing listening.
    // Deadlines outside 1 to 60 seconds move to the nearer end, so 600 becomes 60 and 0 becomes 1,
    // and both are reported.
    const Case cases[] = {
        {"nothing set: no TLS listener, the plain port serves", text(""), 0, true, 10, nullptr},
        {"a port", text("802"), 802, true, 10, nullptr},
        {"0: off by choice, not said", text("0"), 0, true, 10, nullptr},
        {"no port: off and said", text("x802"), 0, true, 10, "TLS/Port \"x802\""},
        {"text after the number, as every port key", text("802 tls"), 802, true, 10, nullptr},
        {"a port past 65535 is no port", text("65538"), 0, true, 10, "is not a port"},
        {"PlainTCP off", text("802", "off"), 802, false, 10, nullptr},
        {"PlainTCP empty is off", text("802", ""), 802, false, 10, nullptr},
        {"PlainTCP on", text("802", "yes"), 802, true, 10, nullptr},
        {"PlainTCP unreadable: off, said", text("802", "maybe"), 802, false, 10, "taken as off"},
        {"PlainTCP off without a TLS port: kept on, said", text("", "off"), 0, true, 10, "no TLS port"},
        {"a handshake deadline", text("802", nullptr, "3"), 802, true, 3, nullptr},
        {"a handshake deadline held at 60 s", text("802", nullptr, "600"), 802, true, 60, "60 is used"},
        {"a handshake deadline held at 1 s", text("802", nullptr, "0"), 802, true, 1, "1 is used"},
    };
    for (const Case& c : cases) {
        TlsSettingsReading reading = ReadTlsValues(c.text, "/opt/tesk/");
        EXPECT_EQ(reading.config.port, c.port) << c.what;
        EXPECT_EQ(reading.config.plainTcp, c.plainTcp) << c.what;
        EXPECT_EQ(reading.config.handshakeTimeout, std::chrono::seconds(c.handshakeSeconds)) << c.what;
        if (c.problem == nullptr) {
            // The text after << is evaluated only when the check fails, and then the list has a
            // first entry to show.
            EXPECT_TRUE(reading.problems.empty()) << c.what << ": " << reading.problems.front();
        } else {
            // This has to stop the test on failure, because the next line reads the first entry.
            ASSERT_EQ(reading.problems.size(), 1u) << c.what;
            EXPECT_NE(reading.problems[0].find(c.problem), std::string::npos) << c.what << ": " << reading.problems[0];
        }
    }
}

// A leading slash, a drive letter and a double backslash each mark a path as absolute, whichever
// platform the test runs on. Other text is appended to the folder, which is passed with its
// closing slash.
TEST(TlsSettings, RelativePathsAreTakenFromTheExecutablesFolder) {
    struct Case {
        const char* written;
        const char* meant;
    } cases[] = {
        {"tls/server.pem", "/opt/tesk/tls/server.pem"},
        {"server.pem", "/opt/tesk/server.pem"},
        {"/etc/teskmod/tls/server.pem", "/etc/teskmod/tls/server.pem"},
        {"C:\\TESKMod\\tls\\server.pem", "C:\\TESKMod\\tls\\server.pem"},
        {"\\\\share\\tls\\server.pem", "\\\\share\\tls\\server.pem"},
        {"", ""},  // not set stays not set: the load says so
    };
    for (const auto& c : cases) {
        TlsSettingsText text;
        text.port = "802";
        // The same text goes into all four keys, so a key that skipped the rule would show.
        text.certificate = text.key = text.clientCa = text.crl = c.written;
        // The files are copied out, because the reading they belong to is a temporary that ends
        // with this statement.
        const TlsFiles files = ReadTlsValues(text, "/opt/tesk/").config.files;
        for (const std::string* path : {&files.certificate, &files.key, &files.peerCa, &files.crl}) {
            EXPECT_EQ(*path, c.meant) << c.written;
        }
    }
}

}  // namespace
