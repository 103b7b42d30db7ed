#pragma once

// Certificates made for one test, with the TLS library, in a temporary folder of their
// own (removed with the value): a CA, a service certificate it signs for 127.0.0.1, a
// client certificate it signs, and a client certificate of another CA. P-256 keys, each
// key file readable by its owner only. Nothing is checked in.

#include <filesystem>
#include <string>

struct CertificateFiles {
    std::string certificate;
    std::string key;
};

class TestCertificates {
  public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    bool made() const { return made_; }
    const std::string& ca() const { return ca_; }  // the CA's certificate, PEM
    const CertificateFiles& service() const { return service_; }
    const CertificateFiles& client() const { return client_; }
    const CertificateFiles& strangerClient() const { return stranger_; }  // another CA's
    // A path in the folder, for files a test writes itself.
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  private:
    std::filesystem::path folder_;
    bool made_ = false;
    std::string ca_;
    CertificateFiles service_, client_, stranger_;
};
