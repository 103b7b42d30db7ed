// An independent Modbus master library against the real executable.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

class LibraryMasters : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = FreePort();
        settings_ = "[system]\nport=" + std::to_string(port_) + "\n";
        server_ = std::make_unique<ServerUnderTest>(settings_.c_str());
        ASSERT_TRUE(server_->Start({"-S"}, port_)) << server_->Output();
    }

    modbus_t* Connect() {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port_);
        if (ctx != nullptr && modbus_connect(ctx) != 0) {
            modbus_free(ctx);
            return nullptr;
        }
        return ctx;
    }

    static void Close(modbus_t* ctx) {
        modbus_close(ctx);
        modbus_free(ctx);
    }

    std::uint16_t port_ = 0;
    std::string settings_;
    std::unique_ptr<ServerUnderTest> server_;
};

TEST_F(LibraryMasters, SeveralMastersReadAndWriteAtOnce) {
    constexpr int kMasters = 6;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int m = 0; m < kMasters; ++m) {
        threads.emplace_back([&, m] {
            modbus_t* ctx = Connect();
            if (ctx == nullptr) return;
            bool ok = true;
            int base = 2000 + m * 10;
            for (int i = 0; ok && i < 10; ++i) {
                std::uint16_t values[3] = {static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(i),
                                           0xBEEF};
                std::uint16_t back[3] = {};
                ok = modbus_write_registers(ctx, base, 3, values) == 3 &&
                     modbus_read_registers(ctx, base, 3, back) == 3 && back[0] == m && back[1] == i &&
                     back[2] == 0xBEEF;
                std::uint8_t coil = 0;
                ok = ok && modbus_write_bit(ctx, base, i % 2) == 1 &&
                     modbus_read_bits(ctx, base, 1, &coil) == 1 && coil == i % 2;
            }
            if (ok) ++good;
            Close(ctx);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good.load(), kMasters);
}

TEST_F(LibraryMasters, UnsupportedFunctionIsAnException) {
    modbus_t* ctx = Connect();
    ASSERT_NE(ctx, nullptr);
    std::uint16_t values[2];
    // Input registers are never written and read as zero; a report-server-id request
    // (function 17) is not supported and comes back as an exception.
    ASSERT_EQ(modbus_read_input_registers(ctx, 100, 2, values), 2);
    EXPECT_EQ(values[0], 0);
    std::uint8_t id[64];
    EXPECT_EQ(modbus_report_slave_id(ctx, sizeof(id), id), -1);
    Close(ctx);
}

// The production idle limit: about 50 s without a request ends a connection, while one
// that sends a request every 40 s stays. Slow; the test script runs it on its own.
TEST(RealTiming, IdleMasterIsDisconnectedAfterAboutFiftySeconds) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n";
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
    SocketHandle idle = ConnectTo(port, 40000);
    SocketHandle busy = ConnectTo(port, 5000);
    ASSERT_NE(idle, 0u);
    ASSERT_NE(busy, 0u);
    ASSERT_EQ(Exchange(busy, Frame(1, 3, 0, 1), 11).size(), 11u);

    int error = 0;
    char byte;
    EXPECT_EQ(ReceiveSocket(idle, &byte, 1, &error), -1) << "closed before 40 s";  // timed out
    ASSERT_EQ(Exchange(busy, Frame(2, 3, 0, 1), 11).size(), 11u);
    SetReceiveTimeout(idle, 20000);
    EXPECT_EQ(ReceiveSocket(idle, &byte, 1, &error), 0) << "still open 60 s after connecting";
    std::this_thread::sleep_for(5s);  // past the first connection's limit
    EXPECT_EQ(Exchange(busy, Frame(3, 3, 0, 1), 11).size(), 11u);
    CloseSocket(idle);
    CloseSocket(busy);
}

}  // namespace
