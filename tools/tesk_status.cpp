// tesk_status: connects to one TESKMod service over Modbus TCP, reads its published
// holding registers and its identify reply, and prints every published field decoded.
//
//   tesk_status [--json] [--tls-ca FILE [--tls-cert FILE --tls-key FILE]] <address> [port]
//
// port defaults to 5111, or 802 over TLS. With --json the fields are printed as one JSON
// object. With --tls-ca the service is reached over TLS: its certificate must lead to a
// CA of that PEM file and name the address given; --tls-cert and --tls-key are the
// master's certificate (with its role) and key that the service asks for. The exit code
// is 0 when the service answered, 1 when it did not (no connection, a refused handshake,
// no or a wrong reply, an exception reply), 2 on a usage error. The connect, the
// handshake and each reply get 3 s, the whole run 10 s, however a service spreads its
// bytes.
//
// With the extended figures on (input register 0 holds the layout version) the input
// block is read and shown after the holding registers' fields, in the JSON as well.
//
// The registers are read first and the identify request is sent last: an
// identify request refills the whole image, which restarts the heartbeat and the sample
// count, so reading after it would always show a sample count of 0.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/owned_socket.h"
#include "platform/socket.h"
#include "platform/tls_stream.h"
#include "status_fields.h"
#include "tool_exchange.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kConnectLimit{3000};
constexpr milliseconds kReplyLimit{3000};  // from a request's send to its reply's last byte
constexpr milliseconds kRunLimit{10000};   // everything, the connect included

constexpr std::uint16_t kPlainPort = 5111;
constexpr std::uint16_t kTlsPort = 802;

int Usage() {
    std::fprintf(stderr,
                 "usage: tesk_status [--json] [--tls-ca FILE [--tls-cert FILE --tls-key FILE]] <address> [port]\n"
                 "  --json          print the fields as one JSON object\n"
                 "  --tls-ca FILE   reach the service over TLS (port 802 by default); its certificate\n"
                 "                  must lead to a CA in FILE (PEM) and name <address>\n"
                 "  --tls-cert FILE the master's certificate (PEM) the service asks for, its role in it\n"
                 "  --tls-key FILE  that certificate's private key (PEM)\n");
    return 2;
}

struct Options {
    bool json = false;
    TlsFiles tls;  // peerCa set: over TLS
    std::vector<const char*> positional;
};

// false for a usage error.
bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        std::string* file = nullptr;
        if (std::strcmp(arg, "--json") == 0) {
            options->json = true;
            continue;
        }
        if (std::strcmp(arg, "--tls-ca") == 0) file = &options->tls.peerCa;
        if (std::strcmp(arg, "--tls-cert") == 0) file = &options->tls.certificate;
        if (std::strcmp(arg, "--tls-key") == 0) file = &options->tls.key;
        if (file != nullptr) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            *file = argv[++i];
        } else if (arg[0] == '-') {
            return false;
        } else {
            options->positional.push_back(arg);
        }
    }
    const TlsFiles& tls = options->tls;
    // A master certificate without the CA to check the service by would trust anyone.
    if ((!tls.certificate.empty() || !tls.key.empty()) && tls.peerCa.empty()) return false;
    return tls.certificate.empty() == tls.key.empty();
}

class Connection {
public:
    Connection(OwnedSocket socket, std::unique_ptr<TlsStream> stream, const ReplyLimits& limits)
        : socket_(std::move(socket)), stream_(std::move(stream)), limits_(limits) {
        if (stream_) {
            link_ = std::make_unique<TlsLink>(*stream_);
        } else {
            link_ = std::make_unique<SocketLink>(socket_.Get());
        }
    }
    ~Connection() {
        if (stream_) stream_->Close();
    }

    // Sends request and receives one whole reply frame; false (with error()) on failure.
    bool Exchange(const std::string& request, std::string* reply) {
        Exchanged exchanged = ExchangeFrame(*link_, request, limits_, reply);
        if (exchanged.outcome == ExchangeOutcome::kReply) return true;
        error_ = DescribeFailure(exchanged, limits_);
        // Over TLS 1.3 the service judges the master's certificate after the handshake
        // has finished on this side: its refusal shows at the first request.
        if (stream_ && (exchanged.outcome == ExchangeOutcome::kClosed ||
                        exchanged.outcome == ExchangeOutcome::kReceiveFailed)) {
            error_ += " (over TLS: did it refuse the master's certificate? see its trace)";
        }
        return false;
    }

    const std::string& error() const { return error_; }

private:
    OwnedSocket socket_;
    std::unique_ptr<TlsStream> stream_;  // before the link, which uses it
    std::unique_ptr<FrameLink> link_;
    ReplyLimits limits_;
    std::string error_;
};

// The TLS stream over socket with its handshake done; nullptr, said, when it failed.
std::unique_ptr<TlsStream> ShakeHands(const TlsContextHandle& context, SocketHandle socket, const char* host,
                                      std::uint16_t port, const ReplyLimits& limits) {
    std::unique_ptr<TlsStream> stream = TlsStream::Begin(context, socket, false, host);
    if (!stream) {
        std::fprintf(stderr, "tesk_status: no TLS stream for %s port %u\n", host, static_cast<unsigned>(port));
        return nullptr;
    }
    const int left = std::min(static_cast<int>(kReplyLimit.count()), MillisecondsUntil(limits.runEnd));
    std::string reason;
    const int done = stream->Handshake(left, &reason);
    if (done == 1) return stream;
    if (done == 0) {
        std::fprintf(stderr, "tesk_status: TLS handshake with %s port %u not finished within %d ms\n", host,
                     static_cast<unsigned>(port), left);
    } else {
        std::fprintf(stderr, "tesk_status: TLS handshake with %s port %u failed: %s\n", host,
                     static_cast<unsigned>(port), reason.c_str());
    }
    return nullptr;
}

// Reports a reply that is not the expected one; false for the caller to return 1.
bool Accepted(const ReplyCheck& check, const char* what) {
    if (check.status == ReplyStatus::Exception) {
        std::fprintf(stderr, "tesk_status: the service refused the %s (exception code %d)\n", what,
                     check.exceptionCode);
        return false;
    }
    if (check.status == ReplyStatus::Malformed) {
        std::fprintf(stderr, "tesk_status: unexpected reply to the %s: %s\n", what, check.problem.c_str());
        return false;
    }
    return true;
}

// Reads the input block when its layout version register says the layout this tool
// knows; an empty block when the extended figures are off. 0 or the exit code.
int ReadInputBlock(Connection& connection, std::uint16_t& transaction, std::vector<std::uint16_t>* block) {
    std::string reply;
    ++transaction;
    if (!connection.Exchange(ReadRequest(transaction, 0, 1, kReadInputFunction), &reply)) {
        std::fprintf(stderr, "tesk_status: reading input register 0: %s\n", connection.error().c_str());
        return 1;
    }
    ReplyCheck version = CheckReadReply(reply, transaction, 1, kReadInputFunction);
    if (version.status == ReplyStatus::Exception) return 0;  // a service without the block
    if (!Accepted(version, "read of input registers")) return 1;
    if (version.words[0] == 0) return 0;
    if (version.words[0] != reg::kInputLayoutVersion) {
        std::fprintf(stderr, "tesk_status: input layout version %u is not known to this tool: not shown\n",
                     static_cast<unsigned>(version.words[0]));
        return 0;
    }
    for (auto [first, count] : InputReadPlan()) {
        ++transaction;
        if (!connection.Exchange(ReadRequest(transaction, first, count, kReadInputFunction), &reply)) {
            std::fprintf(stderr, "tesk_status: reading input registers %u-%u: %s\n", first, first + count - 1u,
                         connection.error().c_str());
            return 1;
        }
        ReplyCheck check = CheckReadReply(reply, transaction, count, kReadInputFunction);
        if (!Accepted(check, "read of input registers")) return 1;
        block->insert(block->end(), check.words.begin(), check.words.end());
    }
    return 0;
}

// Reads the published registers, the input block and the identify reply; 0 or the exit code.
int ReadStatus(Connection& connection, std::vector<std::uint16_t>* registers, std::vector<std::uint16_t>* block) {
    std::uint16_t transaction = 0;
    std::string reply;
    for (auto [first, count] : ReadPlan()) {
        ++transaction;
        if (!connection.Exchange(ReadRequest(transaction, first, count), &reply)) {
            std::fprintf(stderr, "tesk_status: reading registers %u-%u: %s\n", first,
                         first + count - 1u, connection.error().c_str());
            return 1;
        }
        ReplyCheck check = CheckReadReply(reply, transaction, count);
        if (!Accepted(check, "read of holding registers")) return 1;
        registers->insert(registers->end(), check.words.begin(), check.words.end());
    }
    if (int failed = ReadInputBlock(connection, transaction, block)) return failed;
    ++transaction;
    if (!connection.Exchange(IdentifyRequest(transaction), &reply)) {
        std::fprintf(stderr, "tesk_status: identify request: %s\n", connection.error().c_str());
        return 1;
    }
    if (!Accepted(CheckIdentifyReply(reply, transaction), "identify request")) return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return Usage();
    const std::vector<const char*>& positional = options.positional;
    const bool overTls = !options.tls.peerCa.empty();
    std::uint16_t port = overTls ? kTlsPort : kPlainPort;
    std::uint32_t address = 0;
    if (positional.empty() || positional.size() > 2 || !ParseIpv4(positional[0], &address)) return Usage();
    if (positional.size() > 1 && !ParsePortArgument(positional[1], &port)) return Usage();

    // The files are judged before the network is touched.
    TlsContextHandle context;
    if (overTls) {
        std::string problem;
        context = LoadClientTls(options.tls, &problem);
        if (!context) {
            std::fprintf(stderr, "tesk_status: %s\n", problem.c_str());
            return 1;
        }
    }
    if (StartSockets() != 0) {
        std::fprintf(stderr, "tesk_status: the socket layer cannot start\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    const ReplyLimits limits{kReplyLimit, kRunLimit, started + kRunLimit};
    OwnedSocket socket(OpenTcpSocket());
    if (!socket) {
        std::fprintf(stderr, "tesk_status: no TCP socket (error %d)\n", LastSocketError());
        return 1;
    }
    int error = ConnectBy(socket.Get(), {address, port}, started + kConnectLimit);
    if (error != 0) {
        std::string why = error == kConnectTimedOut
                              ? "no answer within " + std::to_string(kConnectLimit.count() / 1000) + " s"
                              : "error " + std::to_string(error);
        std::fprintf(stderr, "tesk_status: no connection to %s port %u (%s)\n", positional[0],
                     static_cast<unsigned>(port), why.c_str());
        return 1;
    }
    // A send that the service does not take cannot hold the run either.
    SetSendTimeout(socket.Get(), static_cast<int>(kReplyLimit.count()));

    std::unique_ptr<TlsStream> stream;
    if (overTls) {
        stream = ShakeHands(context, socket.Get(), positional[0], port, limits);
        if (!stream) return 1;
    }

    std::vector<std::uint16_t> registers, block;
    {
        Connection connection(std::move(socket), std::move(stream), limits);
        if (int failed = ReadStatus(connection, &registers, &block)) return failed;
    }
    std::vector<FieldValue> values = DecodeStatus(registers);
    if (!block.empty()) {
        std::vector<FieldValue> extended = DecodeInputBlock(block);
        values.insert(values.end(), extended.begin(), extended.end());
    }
    std::string out = options.json ? FormatStatusJson(values) : FormatStatusText(values);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
