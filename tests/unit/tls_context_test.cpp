// Loading the TLS listener's files: each way a set can be wrong is refused with words
// that name the file and the fault (never its contents), and a good set loads. The
// certificates are made by tests/tls/make_certificates.sh (the openssl command), so the
// cases run where a shell and the command are (natively).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tls_stream.h"

namespace {

namespace fs = std::filesystem;

// One set of files serves the whole suite. The folder and the flag are static because the suite's
// set-up and tear-down run without a fixture object.
class TlsContextLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The clock's tick count keeps this run's folder apart from one that an earlier run left
        // behind.
        folder_ = (fs::temp_directory_path() / ("tesk_tls_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))).string();
        const std::string script = std::string(TESKMOD_FIXTURES) + "../tls/make_certificates.sh";
        // The single quotes keep paths with spaces whole in the shell. All output is dropped, so
        // the exit status is the one sign of success.
        const std::string command = "bash '" + script + "' '" + folder_ + "' >/dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
        // The file exists and can be read, so a case that names it gets past opening and fails in
        // parsing. It stands in for a certificate and for a revocation list.
        if (made_) std::ofstream(folder_ + "/junk.pem") << "not PEM at all\n";
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so missing tools are reported as a
        // skip and not as ten failed loads.
        if (!made_) GTEST_SKIP() << "no shell with the openssl command here";
    }
    static std::string In(const char* name) { return folder_ + "/" + name; }

    static inline std::string folder_;
    static inline bool made_ = false;
};

TEST_F(TlsContextLoad, EachWrongFileIsNamedWithItsFault) {
    struct Case {
        const char* what;
        const char* certificate;
        const char* key;
        const char* ca;
        const char* crl;
        const char* ciphers;
        const char* problem;  // nullptr: loads
    };
    // Each failing case spoils a single entry, so the expected words can be tied to it. For the
    // key of another certificate both files are sound and only the pairing is wrong. An empty
    // revocation list is allowed, as the RSA case shows, but an empty CA is refused.
    const Case cases[] = {
        {"a good set", "server.pem", "server.key", "ca.pem", "masters.crl", "", nullptr},
        {"an RSA service", "server-rsa.pem", "server-rsa.key", "ca.pem", "", "", nullptr},
        {"CBC-SHA256 suites for older masters", "server-rsa.pem", "server-rsa.key", "ca.pem", "",
         "ECDHE-RSA-AES128-SHA256:AES128-SHA256", nullptr},
        {"a missing certificate", "absent.pem", "server.key", "ca.pem", "", "", "absent.pem: no such file"},
        {"a certificate that is no PEM", "junk.pem", "server.key", "ca.pem", "", "", "certificate"},
        {"a key of another certificate", "server.pem", "server2.key", "ca.pem", "", "", "does not belong to"},
        {"a missing CA file", "server.pem", "server.key", "absent.pem", "", "", "CA certificates"},
        {"a revocation list that is no PEM", "server.pem", "server.key", "ca.pem", "junk.pem", "",
         "revocation list"},
        {"no CA file set", "server.pem", "server.key", "", "", "", "no file is set"},
        {"only SHA-1 suites asked for", "server.pem", "server.key", "ca.pem", "", "ECDHE-RSA-AES128-SHA",
         "no TLS 1.2 cipher"},
    };
    for (const Case& c : cases) {
        TlsFiles files;
        files.certificate = In(c.certificate);
        files.key = In(c.key);
        // An empty name has to stay empty. In would turn it into the path of the folder itself,
        // and the case without a CA file would then test an unreadable file instead of an unset
        // one.
        files.peerCa = *c.ca != '\0' ? In(c.ca) : "";
        files.crl = *c.crl != '\0' ? In(c.crl) : "";
        files.ciphers = c.ciphers;
        std::string problem;
        TlsContextHandle context = LoadServerTls(files, &problem);
        if (c.problem == nullptr) {
            EXPECT_NE(context, nullptr) << c.what << ": " << problem;
        } else {
            EXPECT_EQ(context, nullptr) << c.what;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
            // Each PEM block opens with a line containing BEGIN, so finding the word would mean
            // that file contents had reached the message.
            EXPECT_EQ(problem.find("BEGIN"), std::string::npos) << c.what << ": " << problem;
        }
    }
}

}  // namespace
