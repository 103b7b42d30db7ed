#include "modbus/request_processing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "server/connection.h"
#include "sysinfo/register_image.h"
#include "sysinfo/system_info.h"
#include "fake_steady_clock.h"
#include "register_text.h"

namespace {
using namespace std::chrono_literals;

// A request in a heap buffer of exactly 512 bytes, so a read past it is caught by ASan.
std::vector<std::uint8_t> Frame(std::uint8_t function, std::uint16_t start, std::uint16_t quantity,
                                std::vector<std::uint8_t> data = {}) {
    std::vector<std::uint8_t> f(kRequestBufferSize, 0);
    f[0] = 0x12;  // transaction id
    f[1] = 0x34;
    f[2] = 0xAB;  // protocol id: copied, never checked
    f[3] = 0xCD;
    f[5] = 6;
    f[6] = 0xFF;  // unit id: copied, never checked
    f[7] = function;
    PutBigEndian16(&f[8], start);
    PutBigEndian16(&f[10], quantity);
    f[12] = static_cast<std::uint8_t>(data.size());
    for (std::size_t i = 0; i < data.size() && 13 + i < f.size(); ++i) f[13 + i] = data[i];
    return f;
}

void ExpectHeaderCopied(const ModbusReply& reply, std::uint8_t function) {
    EXPECT_EQ(reply.bytes[0], 0x12);
    EXPECT_EQ(reply.bytes[1], 0x34);
    EXPECT_EQ(reply.bytes[2], 0xAB);
    EXPECT_EQ(reply.bytes[3], 0xCD);
    EXPECT_EQ(reply.bytes[6], 0xFF);
    EXPECT_EQ(reply.bytes[7], function);
    EXPECT_EQ(GetBigEndian16(&reply.bytes[4]) + 6u, reply.size);
}

void ExpectException(const ModbusReply& reply, std::uint8_t function) {
    EXPECT_TRUE(reply.isException);
    ASSERT_EQ(reply.size, kExceptionReplySize);
    ExpectHeaderCopied(reply, static_cast<std::uint8_t>(function + 128));
    EXPECT_EQ(GetBigEndian16(&reply.bytes[4]), 3);
    EXPECT_EQ(reply.bytes[8], 1);
}

class RequestProcessing : public ::testing::Test {
protected:
    void SetUp() override { ClearRegisterImage(); }

    // Processes request with this host's own sources, read with the test's sampler
    // figures and local address and a settings file that does not exist.
    ModbusReply Process(const std::vector<std::uint8_t>& request, RequestOptions options = {}) {
        ModbusReply reply{};
        ProcessRequest(request.data(), reply, SystemSources(noSettings_, figures_, address_, live_), options);
        return reply;
    }

    const std::string noSettings_ = ::testing::TempDir() + "tesk-no-such-folder/TESKMod.ini";
    SamplerFigures figures_;
    char address_[kLocalAddressSize] = {};
    LiveStatus live_{FakeSteadyClock::Now};
};

}  // namespace

TEST_F(RequestProcessing, ReadBitsPacksFromAnyStartWithoutMasking) {
    RegisterImage.coils[0] = 0x5A;
    RegisterImage.coils[1] = 0xC3;
    SetBit(RegisterImage.coils, 65535, true);
    struct Case {
        std::uint16_t start, quantity;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {4, 8, {0x35}},
        {0, 3, {0x5A}},           // bits past the quantity are not masked
        {0, 0, {0x5A}},           // Q = 0 still answers one byte
        {0, 16, {0x5A, 0xC3}},
        {65535, 1, {0x01}},       // last address; nothing lies beyond it
        {65528, 8, {0x80}},
    };
    for (const Case& c : cases) {
        ModbusReply reply = Process(Frame(1, c.start, c.quantity));
        SCOPED_TRACE(testing::Message() << "S=" << c.start << " Q=" << c.quantity);
        ASSERT_FALSE(reply.isException);
        ExpectHeaderCopied(reply, 1);
        ASSERT_EQ(reply.bytes[8], c.data.size());
        ASSERT_EQ(reply.size, 9 + c.data.size());
        for (std::size_t k = 0; k < c.data.size(); ++k) EXPECT_EQ(reply.bytes[9 + k], c.data[k]);
    }
}

TEST_F(RequestProcessing, ReadLimitsPerFunction) {
    struct Case {
        std::uint8_t function;
        std::uint16_t start, quantity;
        std::size_t size;  // 0: exception reply
    };
    const Case cases[] = {
        {1, 0, 2000, 9 + 250}, {1, 0, 2001, 0}, {1, 65535, 2, 0}, {1, 65000, 536, 9 + 67},
        {2, 0, 2000, 9 + 250}, {2, 0, 2001, 0},
        {3, 0, 125, 259},      {3, 0, 126, 0},  {3, 0, 0, 0},     {3, 65535, 1, 11},
        {3, 65535, 2, 0},      {4, 0, 125, 259}, {4, 0, 0, 0},    {4, 65534, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fc=" << int(c.function) << " S=" << c.start
                                        << " Q=" << c.quantity);
        ModbusReply reply = Process(Frame(c.function, c.start, c.quantity));
        if (c.size == 0) {
            ExpectException(reply, c.function);
        } else {
            EXPECT_FALSE(reply.isException);
            EXPECT_EQ(reply.size, c.size);
            ExpectHeaderCopied(reply, c.function);
            EXPECT_EQ(GetBigEndian16(&reply.bytes[4]), reply.bytes[8] + 3);
        }
    }
}

TEST_F(RequestProcessing, DiscreteInputsAndInputRegistersAlwaysReadZero) {
    std::memset(RegisterImage.coils, 0xFF, 8192);
    for (std::uint32_t r = 0; r < 125; ++r) SetHolding(r, 0xFFFF);
    ModbusReply bits = Process(Frame(2, 0, 2000));
    for (int k = 0; k < 250; ++k) ASSERT_EQ(bits.bytes[9 + k], 0) << k;
    ModbusReply regs = Process(Frame(4, 0, 125));
    for (int k = 0; k < 250; ++k) ASSERT_EQ(regs.bytes[9 + k], 0) << k;
}

TEST_F(RequestProcessing, WritesAreEchoedAndReadBack) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> request;
        std::uint32_t reg;         // holding register to check, or coil when coil is true
        bool coil;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"fc5 0xFF00 sets", Frame(5, 77, 0xFF00), 77, true, 1},
        {"fc5 0x1200 sets", Frame(5, 78, 0x1200), 78, true, 1},
        {"fc5 0x00FF clears", Frame(5, 77, 0x00FF), 77, true, 0},
        {"fc6 writes any register", Frame(6, 500, 0x1234), 500, false, 0x1234},
        {"fc6 at 65535", Frame(6, 65535, 0xBEEF), 65535, false, 0xBEEF},
        {"fc16 unsigned bytes", Frame(16, 40, 1, {0x12, 0x80}), 40, false, 0x1280},
        {"fc15 ends at 65535", Frame(15, 65528, 8, {0x81}), 65535, true, 1},
        {"fc15 bit order", Frame(15, 100, 3, {0x04}), 102, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModbusReply reply = Process(c.request);
        ASSERT_FALSE(reply.isException);
        ASSERT_EQ(reply.size, kEchoReplySize);
        EXPECT_EQ(GetBigEndian16(&reply.bytes[4]), 6);
        for (std::size_t i = 0; i < kEchoReplySize; ++i) {
            if (i == 4 || i == 5) continue;
            EXPECT_EQ(reply.bytes[i], c.request[i]) << "byte " << i;
        }
        std::uint16_t value =
            c.coil ? GetBit(RegisterImage.coils, c.reg) : GetHolding(c.reg);
        EXPECT_EQ(value, c.expected);
    }
    ModbusReply read = Process(Frame(3, 500, 1));
    EXPECT_EQ(read.bytes[9], 0x12);
    EXPECT_EQ(read.bytes[10], 0x34);
}

TEST_F(RequestProcessing, WriteMultipleRefusalsLeaveTheImageAlone) {
    struct Case {
        const char* what;
        std::uint8_t function;
        std::uint16_t start, quantity;
    };
    const Case cases[] = {
        {"coils would end at 65536", 15, 65529, 8},
        {"registers would end at 65536", 16, 65535, 2},
        {"coil data past the request buffer", 15, 0, 3993},
        {"register data past the request buffer", 16, 0, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> data(499, 0xFF);
        ExpectException(Process(Frame(c.function, c.start, c.quantity, data)), c.function);
    }
    for (std::size_t i = 0; i < 8192; ++i) ASSERT_EQ(RegisterImage.coils[i], 0) << i;
    for (std::uint32_t r = 0; r < 300; ++r) ASSERT_EQ(GetHolding(r), 0) << r;
    EXPECT_EQ(GetHolding(65535), 0);
}

TEST_F(RequestProcessing, WriteMultipleUpToTheBufferEndAndZerosForMissingData) {
    std::vector<std::uint8_t> full(499, 0xFF);
    EXPECT_FALSE(Process(Frame(15, 0, 3992, full)).isException);
    EXPECT_TRUE(GetBit(RegisterImage.coils, 3991));
    EXPECT_FALSE(GetBit(RegisterImage.coils, 3992));
    EXPECT_FALSE(Process(Frame(16, 1000, 249, full)).isException);
    EXPECT_EQ(GetHolding(1248), 0xFFFF);
    EXPECT_EQ(GetHolding(1249), 0);

    // Received data shorter than the quantity: the rest of the buffer is zero.
    for (std::uint32_t r = 0; r < 4; ++r) SetHolding(2000 + r, 0x5555);
    EXPECT_FALSE(Process(Frame(16, 2000, 4, {0x01, 0x02})).isException);
    EXPECT_EQ(GetHolding(2000), 0x0102);
    EXPECT_EQ(GetHolding(2001), 0);
    EXPECT_EQ(GetHolding(2003), 0);

    // Q = 0 writes nothing and is still answered.
    SetHolding(3000, 9);
    ModbusReply reply = Process(Frame(16, 3000, 0, {0x00, 0x00}));
    EXPECT_FALSE(reply.isException);
    EXPECT_EQ(reply.size, kEchoReplySize);
    EXPECT_EQ(GetHolding(3000), 9);
}

TEST_F(RequestProcessing, UnsupportedFunctionsGetTheExceptionReply) {
    for (int function : {0, 7, 8, 14, 17, 43, 126, 128, 0x90, 255}) {
        SCOPED_TRACE(function);
        ExpectException(Process(Frame(static_cast<std::uint8_t>(function), 0, 1)),
                        static_cast<std::uint8_t>(function));
    }
    ModbusReply r = Process(Frame(0x90, 0, 1));
    EXPECT_EQ(r.bytes[7], 0x10);
    ModbusReply seven = Process(Frame(7, 0, 0));
    EXPECT_EQ(seven.bytes[7], 0x87);
    EXPECT_EQ(seven.bytes[8], 0x01);

    // Fewer than eight bytes received: function code 0.
    std::vector<std::uint8_t> shortRequest(kRequestBufferSize, 0);
    shortRequest[0] = 9;
    ModbusReply shortReply = Process(shortRequest);
    EXPECT_TRUE(shortReply.isException);
    EXPECT_EQ(shortReply.bytes[7], 0x80);
}

TEST_F(RequestProcessing, IdentifyClearsTheImageAndAnswers176Bytes) {
    SetHolding(500, 0x4242);
    SetBit(RegisterImage.coils, 9, true);
    ModbusReply reply = Process(Frame(kIdentifyFunction, 0, 0));
    EXPECT_FALSE(reply.isException);
    ASSERT_EQ(reply.size, kIdentifyReplySize);
    EXPECT_EQ(reply.bytes[4], 0x00);
    EXPECT_EQ(reply.bytes[5], 0xAA);
    ExpectHeaderCopied(reply, kIdentifyFunction);
    EXPECT_EQ(GetHolding(500), 0);
    EXPECT_FALSE(GetBit(RegisterImage.coils, 9));
    EXPECT_EQ(GetHolding(0), 1);
}

// Each identify field comes from its own registers; the memory size goes low byte first.
TEST_F(RequestProcessing, IdentifyReplyCarriesTheIdentityFields) {
    std::strcpy(address_, "172.16.254.1");
    ModbusReply reply = Process(Frame(kIdentifyFunction, 0, 0));
    ASSERT_EQ(reply.size, kIdentifyReplySize);
    auto field = [&](std::size_t offset) {
        return std::string(reinterpret_cast<const char*>(reply.bytes) + offset, 32);
    };

    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t firstRegister;
    };
    const Case cases[] = {
        {"local address", 8, 11}, {"host name", 40, 110}, {"domain", 72, 126},
        {"edition", 104, 142},    {"brand", 136, 158},
    };
    for (const Case& c : cases) EXPECT_EQ(field(c.offset), FieldBytes(c.firstRegister, 16)) << c.name;
    // The registers hold this host's own texts, so a field taken from elsewhere shows.
    EXPECT_EQ(field(8), Padded("172.16.254.1", 16));
    char host[kHostTextSize];
    CopyHostName(host);
    EXPECT_EQ(field(40), Padded(host, 16));
    EXPECT_NE(std::string(host), "");
    EXPECT_EQ(field(136), Padded(CpuInfo.brand, 16));

    std::uint32_t totalMb = 0, availableMb = 0;
    std::uint16_t memory = GetMemoryMb(&totalMb, &availableMb) ? totalMb & 0xFFFF : 0xFFFF;
    EXPECT_EQ(GetHolding(102), memory);
    EXPECT_EQ(reply.bytes[168], memory & 0xFF) << "low byte first";
    EXPECT_EQ(reply.bytes[169], memory >> 8);
    for (std::size_t i = 170; i < kIdentifyReplySize; ++i) EXPECT_EQ(reply.bytes[i], 0) << i;
}

// Reads of registers, refused ones too, refresh the status from the sources they are
// given; other requests leave the status registers alone.
TEST_F(RequestProcessing, RegisterReadsRefreshTheStatusFromTheirSources) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> request;
        bool refreshes;
    };
    const Case cases[] = {
        {"holding registers", Frame(3, 0, 1), true},
        {"input registers", Frame(4, 0, 1), true},
        {"refused holding read", Frame(3, 0, 0), true},
        {"refused input read", Frame(4, 0, 126), true},
        {"coils", Frame(1, 0, 8), false},
        {"register write", Frame(6, 500, 1), false},
    };
    figures_.cpuLoad = 42;
    std::strcpy(address_, "10.20.30.40");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRegisterImage();
        Process(c.request);
        EXPECT_EQ(GetHolding(5) & 0xFF, c.refreshes ? 42 : 0);
        EXPECT_EQ(FieldBytes(11, 16), Padded(c.refreshes ? "10.20.30.40" : "", 16));
    }
}

// Register 1 reads the heartbeat counted when it is read: a master's write of it (alone
// or among others) is where the count goes on from, an identify request starts it again
// at 0, and a refused write leaves it alone.
TEST_F(RequestProcessing, HeartbeatGoesOnFromWhatWasWrittenOrCleared) {
    RequestOptions readOnly;
    readOnly.readOnly = true;
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;  // before the request
        std::vector<std::uint8_t> request;
        RequestOptions options;
        std::uint16_t heartbeat;  // what a read right after shows
    };
    const Step steps[] = {
        {"counts from the start", 250ms, Frame(3, 0, 1), {}, 2},
        {"fc6 sets it", 30ms, Frame(6, 1, 1000), {}, 1000},
        {"a tick after the write", 100ms, Frame(3, 0, 1), {}, 1001},
        {"fc16 over registers 0-2", 0ms, Frame(16, 0, 3, {0, 9, 0xFF, 0xFF, 0, 9}), {}, 65535},
        {"and on across the wrap", 200ms, Frame(3, 0, 1), {}, 1},
        {"a write next to it", 0ms, Frame(16, 2, 2, {0, 5, 0, 6}), {}, 1},
        {"identify clears it", 50ms, Frame(kIdentifyFunction, 0, 0), {}, 0},
        {"a refused write", 100ms, Frame(6, 1, 777), readOnly, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        FakeSteadyClock::Advance(s.advance);
        Process(s.request, s.options);
        ModbusReply read = Process(Frame(3, 1, 1));
        ASSERT_FALSE(read.isException);
        EXPECT_EQ(GetBigEndian16(&read.bytes[9]), s.heartbeat);
    }
}

TEST_F(RequestProcessing, ReadOnlyRefusesEveryWriteAndChangesNothing) {
    RequestOptions readOnly;
    readOnly.readOnly = true;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> request;
    };
    const Case writes[] = {
        {"write coil", Frame(5, 600, 0xFF00)},
        {"write register", Frame(6, 600, 0x1234)},
        {"write coils", Frame(15, 600, 8, {0xFF})},
        {"write registers", Frame(16, 600, 2, {0x12, 0x34, 0x56, 0x78})},
    };
    for (const Case& c : writes) {
        ModbusReply reply = Process(c.request, readOnly);
        ExpectException(reply, c.request[7]);
        EXPECT_EQ(GetHolding(600), 0) << c.what;
        EXPECT_EQ(GetHolding(601), 0) << c.what;
        EXPECT_FALSE(GetBit(RegisterImage.coils, 600)) << c.what;
        // Without the switch the same write goes through.
        reply = Process(c.request);
        EXPECT_FALSE(reply.isException) << c.what;
        ClearRegisterImage();
    }
    SetHolding(700, 0x4242);
    ModbusReply read = Process(Frame(3, 700, 1), readOnly);
    ASSERT_FALSE(read.isException);
    EXPECT_EQ(GetBigEndian16(&read.bytes[9]), 0x4242);
}

TEST_F(RequestProcessing, DeviceIdentificationAnswersOnlyWhenSwitchedOn) {
    std::vector<std::uint8_t> basic = Frame(43, 0x0E01, 0);  // MEI 14, read code 1, object 0
    ExpectException(Process(basic), 43);  // as any function without a handler
    RequestOptions on;
    on.deviceIdentification = true;
    ModbusReply reply = Process(basic, on);
    ASSERT_FALSE(reply.isException);
    ExpectHeaderCopied(reply, 43);
    EXPECT_EQ(reply.bytes[8], 14);
    EXPECT_EQ(reply.bytes[9], 1);
    EXPECT_EQ(reply.bytes[13], 3);  // vendor, product code, revision
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&reply.bytes[16]), reply.bytes[15]), "Orvanta");

    ModbusReply bad = Process(Frame(43, 0x0E09, 0), on);  // read code 9
    EXPECT_TRUE(bad.isException);
    EXPECT_EQ(bad.bytes[7], 43 + 128);
    EXPECT_EQ(bad.bytes[8], 3);
}
