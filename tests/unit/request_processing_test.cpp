#include "modbus/request_processing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "server/connection.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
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
    // Processes request on the test's image with this host's own sources, read with the
    // test's sampler figures and local address and a settings file that does not exist.
    ModbusReply Process(const std::vector<std::uint8_t>& request, RequestOptions options = {}) {
        return ProcessRequest(request.data(), ServedImage{data_, refresh_}, options);
    }

    const std::string noSettings_ = ::testing::TempDir() + "tesk-no-such-folder/TESKMod.ini";
    SamplerFigures figures_;
    char address_[kLocalAddressSize] = {};
    LiveStatus live_{FakeSteadyClock::Now};
    FillMemory fill_;
    const PublishedSources sources_ = SystemSources(noSettings_, figures_, address_, live_, fill_);
    PublishedRefresh refresh_{sources_};
    DataImage data_;
    RegisterImageAreas& image_ = data_.areas;
};

}  // namespace

TEST_F(RequestProcessing, ReadBitsPacksFromAnyStartWithoutMasking) {
    image_.coils[0] = 0x5A;
    image_.coils[1] = 0xC3;
    SetBit(image_.coils, 65535, true);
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
    std::memset(image_.coils, 0xFF, 8192);
    for (std::uint32_t r = 0; r < 125; ++r) SetHolding(image_, r, 0xFFFF);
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
            c.coil ? GetBit(image_.coils, c.reg) : GetHolding(image_, c.reg);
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
    for (std::size_t i = 0; i < 8192; ++i) ASSERT_EQ(image_.coils[i], 0) << i;
    for (std::uint32_t r = 0; r < 300; ++r) ASSERT_EQ(GetHolding(image_, r), 0) << r;
    EXPECT_EQ(GetHolding(image_, 65535), 0);
}

TEST_F(RequestProcessing, WriteMultipleUpToTheBufferEndAndZerosForMissingData) {
    std::vector<std::uint8_t> full(499, 0xFF);
    EXPECT_FALSE(Process(Frame(15, 0, 3992, full)).isException);
    EXPECT_TRUE(GetBit(image_.coils, 3991));
    EXPECT_FALSE(GetBit(image_.coils, 3992));
    EXPECT_FALSE(Process(Frame(16, 1000, 249, full)).isException);
    EXPECT_EQ(GetHolding(image_, 1248), 0xFFFF);
    EXPECT_EQ(GetHolding(image_, 1249), 0);

    // Received data shorter than the quantity: the rest of the buffer is zero.
    for (std::uint32_t r = 0; r < 4; ++r) SetHolding(image_, 2000 + r, 0x5555);
    EXPECT_FALSE(Process(Frame(16, 2000, 4, {0x01, 0x02})).isException);
    EXPECT_EQ(GetHolding(image_, 2000), 0x0102);
    EXPECT_EQ(GetHolding(image_, 2001), 0);
    EXPECT_EQ(GetHolding(image_, 2003), 0);

    // Q = 0 writes nothing and is still answered.
    SetHolding(image_, 3000, 9);
    ModbusReply reply = Process(Frame(16, 3000, 0, {0x00, 0x00}));
    EXPECT_FALSE(reply.isException);
    EXPECT_EQ(reply.size, kEchoReplySize);
    EXPECT_EQ(GetHolding(image_, 3000), 9);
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
    SetHolding(image_, 500, 0x4242);
    SetBit(image_.coils, 9, true);
    ModbusReply reply = Process(Frame(kIdentifyFunction, 0, 0));
    EXPECT_FALSE(reply.isException);
    ASSERT_EQ(reply.size, kIdentifyReplySize);
    EXPECT_EQ(reply.bytes[4], 0x00);
    EXPECT_EQ(reply.bytes[5], 0xAA);
    ExpectHeaderCopied(reply, kIdentifyFunction);
    EXPECT_EQ(GetHolding(image_, 500), 0);
    EXPECT_FALSE(GetBit(image_.coils, 9));
    EXPECT_EQ(GetHolding(image_, 0), 1);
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
    for (const Case& c : cases) EXPECT_EQ(field(c.offset), FieldBytes(image_, c.firstRegister, 16)) << c.name;
    // The registers hold this host's own texts, so a field taken from elsewhere shows.
    EXPECT_EQ(field(8), Padded("172.16.254.1", 16));
    const std::string host = fill_.hostName;
    EXPECT_EQ(field(40), Padded(host, 16));
    EXPECT_NE(host, "");
    EXPECT_EQ(field(136), Padded(CpuInfo.brand, 16));

    std::uint32_t totalMb = 0, availableMb = 0;
    std::uint16_t memory = GetMemoryMb(&totalMb, &availableMb) ? totalMb & 0xFFFF : 0xFFFF;
    EXPECT_EQ(GetHolding(image_, 102), memory);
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
        ClearRegisterImage(image_);
        Process(c.request);
        EXPECT_EQ(GetHolding(image_, 5) & 0xFF, c.refreshes ? 42 : 0);
        EXPECT_EQ(FieldBytes(image_, 11, 16), Padded(c.refreshes ? "10.20.30.40" : "", 16));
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
        EXPECT_EQ(GetHolding(image_, 600), 0) << c.what;
        EXPECT_EQ(GetHolding(image_, 601), 0) << c.what;
        EXPECT_FALSE(GetBit(image_.coils, 600)) << c.what;
        // Without the switch the same write goes through.
        reply = Process(c.request);
        EXPECT_FALSE(reply.isException) << c.what;
        ClearRegisterImage(image_);
    }
    SetHolding(image_, 700, 0x4242);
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

namespace {

// The refreshes of a test's own: each call is counted and leaves a mark in the image,
// and each notes whether the image's lock was held (by this thread) when it ran.
class RecordingRefresh final : public ImageRefresh {
public:
    explicit RecordingRefresh(DataImage& data) : data_(data) {}

    PublishedSettings ReadSettings() override {
        ++settingsReads;
        settingsReadUnlocked = !HeldByAnother();
        return PublishedSettings{};
    }
    void RefreshStatus(RegisterImageAreas& image) override {
        ++refreshes;
        allUnderTheLock = allUnderTheLock && HeldByAnother();
        SetHolding(image, reg::kMinuteSecond, 0x0A0B);
    }
    void Refill(RegisterImageAreas& image, const PublishedSettings&) override {
        ++refills;
        allUnderTheLock = allUnderTheLock && HeldByAnother();
        ClearRegisterImage(image);
        SetHolding(image, reg::kTotalMemoryMb, 0x1234);
        SetHolding(image, reg::kHostName, 0x6869);  // "hi"
    }
    void FillScratch(RegisterImageAreas& scratch, const PublishedSettings&) override {
        ++scratchFills;
        ClearRegisterImage(scratch);
    }
    void HeartbeatWritten(std::uint16_t value) override { heartbeats.push_back(value); }

    int settingsReads = 0;
    int refreshes = 0;
    int refills = 0;
    int scratchFills = 0;
    bool settingsReadUnlocked = false;
    bool allUnderTheLock = true;
    std::vector<std::uint16_t> heartbeats;

private:
    // Whether another thread finds the lock taken: the caller's thread holds it.
    bool HeldByAnother() {
        bool got = false;
        std::thread other([&] {
            got = data_.lock.try_lock();
            if (got) data_.lock.unlock();
        });
        other.join();
        return !got;
    }

    DataImage& data_;
};

// What a request left in the image: a holding register or a coil and its value.
struct After {
    bool coil;
    std::uint32_t address;
    std::uint16_t value;
};

// One request, the protocol data unit of its reply (function code on), how many status
// refreshes it made, and what it left in the image.
struct ServedCase {
    const char* what;
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> reply;
    int refreshes;
    std::vector<After> after = {};
    RequestOptions options = {};
};

RequestOptions ReadOnly() {
    RequestOptions options;
    options.readOnly = true;
    return options;
}

RequestOptions WithDeviceIdentification() {
    RequestOptions options;
    options.deviceIdentification = true;
    return options;
}

// An image of the test's own, with a few values a master could have written.
class ServedRequests : public ::testing::Test {
protected:
    void Preset() {
        ClearRegisterImage(data_.areas);
        SetHolding(data_.areas, 500, 0xBEEF);
        SetHolding(data_.areas, 65535, 0x0102);
        data_.areas.coils[0] = 0xA5;
        data_.areas.inputRegisters[0] = 0x7777;  // nothing the server fills; a test may
    }

    void Check(const ServedCase& c) {
        SCOPED_TRACE(c.what);
        Preset();
        RecordingRefresh refresh(data_);
        ModbusReply reply = ProcessRequest(c.request.data(), ServedImage{data_, refresh}, c.options);
        ASSERT_EQ(reply.size, frame::kFunction + c.reply.size());
        std::vector<std::uint8_t> header(c.request.begin(), c.request.begin() + frame::kFunction);
        header[frame::kLength] = 0;
        header[frame::kLength + 1] = static_cast<std::uint8_t>(c.reply.size() + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(reply.bytes, reply.bytes + frame::kFunction), header);
        EXPECT_EQ(std::vector<std::uint8_t>(reply.bytes + frame::kFunction, reply.bytes + reply.size), c.reply);
        EXPECT_EQ(reply.isException, c.reply.size() == 2) << "an exception is function and code alone";
        EXPECT_EQ(refresh.refreshes, c.refreshes);
        EXPECT_EQ(refresh.refills, 0);
        EXPECT_TRUE(refresh.allUnderTheLock);
        for (const After& a : c.after) {
            std::uint16_t value = a.coil ? GetBit(data_.areas.coils, a.address) : GetHolding(data_.areas, a.address);
            EXPECT_EQ(value, a.value) << (a.coil ? "coil " : "register ") << a.address;
        }
    }

    DataImage data_;
};

}  // namespace

TEST_F(ServedRequests, ReadsAnswerFromTheImageTheyAreGiven) {
    const ServedCase cases[] = {
        {"one register", Frame(3, 500, 1), {0x03, 2, 0xBE, 0xEF}, 1},
        {"the last register", Frame(3, 65535, 1), {0x03, 2, 0x01, 0x02}, 1},
        {"refreshed before it is read", Frame(3, 4, 1), {0x03, 2, 0x0A, 0x0B}, 1},
        {"input registers from their own area", Frame(4, 0, 2), {0x04, 4, 0x77, 0x77, 0, 0}, 1},
        {"coils", Frame(1, 0, 8), {0x01, 1, 0xA5}, 0},
        {"coils from a shifted start", Frame(1, 4, 4), {0x01, 1, 0x0A}, 0},
        {"discrete inputs from their own area", Frame(2, 0, 8), {0x02, 1, 0}, 0},
    };
    for (const ServedCase& c : cases) Check(c);
}

TEST_F(ServedRequests, BadCountsAndAddressesAreRefusedAsIllegalFunction) {
    const ServedCase cases[] = {
        {"no registers", Frame(3, 0, 0), {0x83, 1}, 1},
        {"126 registers", Frame(3, 0, 126), {0x83, 1}, 1},
        {"registers past 65535", Frame(3, 65535, 2), {0x83, 1}, 1},
        {"input registers past 65535", Frame(4, 65534, 3), {0x84, 1}, 1},
        {"2001 coils", Frame(1, 0, 2001), {0x81, 1}, 0},
        {"coils past 65535", Frame(1, 65535, 2), {0x81, 1}, 0},
        {"coil writes past 65535", Frame(15, 65529, 8, {0xFF}), {0x8F, 1}, 0, {{true, 65535, 0}}},
        {"register writes past 65535", Frame(16, 65535, 2, {1, 2, 3, 4}), {0x90, 1}, 0,
         {{false, 65535, 0x0102}}},
        {"register data past the request", Frame(16, 0, 250), {0x90, 1}, 0, {{false, 0, 0}}},
    };
    for (const ServedCase& c : cases) Check(c);
}

TEST_F(ServedRequests, WritesChangeTheImageTheyAreGivenAndAreEchoed) {
    const ServedCase cases[] = {
        {"one register", Frame(6, 600, 0x1234), {0x06, 0x02, 0x58, 0x12, 0x34}, 0, {{false, 600, 0x1234}}},
        {"one coil", Frame(5, 9, 0xFF00), {0x05, 0, 9, 0xFF, 0}, 0, {{true, 9, 1}}},
        {"a coil cleared", Frame(5, 0, 0x0000), {0x05, 0, 0, 0, 0}, 0, {{true, 0, 0}, {true, 2, 1}}},
        {"registers", Frame(16, 499, 2, {0, 7, 0, 8}), {0x10, 0x01, 0xF3, 0, 2}, 0,
         {{false, 499, 7}, {false, 500, 8}, {false, 501, 0}}},
        {"coils", Frame(15, 16, 3, {0x05}), {0x0F, 0, 16, 0, 3}, 0,
         {{true, 16, 1}, {true, 17, 0}, {true, 18, 1}, {true, 19, 0}}},
    };
    for (const ServedCase& c : cases) Check(c);
}

TEST_F(ServedRequests, ReadOnlyRefusesWritesAndStillServesReads) {
    const ServedCase cases[] = {
        {"register", Frame(6, 500, 1), {0x86, 1}, 0, {{false, 500, 0xBEEF}}, ReadOnly()},
        {"coil", Frame(5, 0, 0), {0x85, 1}, 0, {{true, 0, 1}}, ReadOnly()},
        {"registers", Frame(16, 500, 1, {0, 0}), {0x90, 1}, 0, {{false, 500, 0xBEEF}}, ReadOnly()},
        {"coils", Frame(15, 0, 8, {0}), {0x8F, 1}, 0, {{true, 0, 1}}, ReadOnly()},
        {"a read", Frame(3, 500, 1), {0x03, 2, 0xBE, 0xEF}, 1, {}, ReadOnly()},
    };
    for (const ServedCase& c : cases) Check(c);
}

TEST_F(ServedRequests, JunkGetsTheExceptionReplyOfItsOwnCode) {
    std::vector<std::uint8_t> zeros(kRequestBufferSize, 0);
    std::vector<std::uint8_t> ones(kRequestBufferSize, 0xFF);
    const ServedCase cases[] = {
        {"nothing received", zeros, {0x80, 1}, 0},
        {"all bits set", ones, {0x7F, 1}, 0},
        {"diagnostics", Frame(8, 0, 0), {0x88, 1}, 0},
        {"an exception code as function", Frame(0x83, 0, 1), {0x03, 1}, 0},
        {"device identification while off", Frame(43, 0x0E01, 0), {0xAB, 1}, 0},
        {"another MEI type", Frame(43, 0x0D01, 0), {0xAB, 1}, 1, {}, WithDeviceIdentification()},
        {"a read code past 4", Frame(43, 0x0E09, 0), {0xAB, 3}, 1, {}, WithDeviceIdentification()},
        {"an object the device lacks", Frame(43, 0x0E04, 0x5000), {0xAB, 2}, 1, {}, WithDeviceIdentification()},
    };
    for (const ServedCase& c : cases) Check(c);
}

// A write of the heartbeat's register, alone or among others, tells the refresh where
// the count goes on from; a refused one does not.
TEST_F(ServedRequests, HeartbeatWritesReachTheRefresh) {
    const std::pair<std::vector<std::uint8_t>, RequestOptions> requests[] = {
        {Frame(6, 1, 1000), {}},
        {Frame(16, 0, 3, {0, 9, 0x12, 0x34, 0, 9}), {}},
        {Frame(16, 2, 2, {0, 5, 0, 6}), {}},
        {Frame(6, 1, 777), ReadOnly()},
    };
    RecordingRefresh refresh(data_);
    for (const auto& [request, options] : requests) ProcessRequest(request.data(), ServedImage{data_, refresh}, options);
    EXPECT_EQ(refresh.heartbeats, (std::vector<std::uint16_t>{1000, 0x1234}));
}

// Identify reads the settings before the lock, refills the image under it, and answers
// the fields at their places from the refilled image.
TEST_F(ServedRequests, IdentifyRefillsTheImageAndAnswersItsFields) {
    Preset();
    RecordingRefresh refresh(data_);
    ModbusReply reply = ProcessRequest(Frame(kIdentifyFunction, 0, 0).data(), ServedImage{data_, refresh});
    EXPECT_FALSE(reply.isException);
    ASSERT_EQ(reply.size, kIdentifyReplySize);
    EXPECT_EQ(GetBigEndian16(reply.bytes + frame::kLength), kIdentifyReplyLength);
    EXPECT_EQ(refresh.settingsReads, 1);
    EXPECT_TRUE(refresh.settingsReadUnlocked);
    EXPECT_EQ(refresh.refills, 1);
    EXPECT_EQ(refresh.scratchFills, 0) << "over TCP the image served is refilled";
    EXPECT_TRUE(refresh.allUnderTheLock);
    EXPECT_EQ(GetHolding(data_.areas, 500), 0) << "the refill went to another image";
    EXPECT_EQ(reply.bytes[identify::kHostName], 'h');
    EXPECT_EQ(reply.bytes[identify::kHostName + 1], 'i');
    EXPECT_EQ(reply.bytes[identify::kTotalMemory], 0x34) << "low byte first";
    EXPECT_EQ(reply.bytes[identify::kTotalMemory + 1], 0x12);
    for (std::size_t i = identify::kLocalAddress; i < identify::kSize; ++i) {
        if (i == identify::kHostName || i == identify::kHostName + 1) continue;
        if (i == identify::kTotalMemory || i == identify::kTotalMemory + 1) continue;
        EXPECT_EQ(reply.bytes[i], 0) << i;
    }
}

// Each request holds the lock of the image it is given and no other: while one image's
// lock is held elsewhere, its requests wait and another image's are served.
TEST_F(ServedRequests, AHeldImageHoldsUpItsOwnRequestsOnly) {
    DataImage other;
    SetHolding(other.areas, 7, 0x0707);
    RecordingRefresh refresh(data_);
    RecordingRefresh otherRefresh(other);
    std::promise<void> release;
    std::atomic<bool> held{false};
    std::thread holder([&, released = release.get_future()] {
        std::lock_guard<RankedMutex> hold(data_.lock);
        held = true;
        released.wait();
    });
    while (!held.load()) std::this_thread::yield();
    std::atomic<bool> done{false};
    std::thread blocked([&] {
        ProcessRequest(Frame(6, 8, 0x0808).data(), ServedImage{data_, refresh});
        done = true;
    });
    ModbusReply free = ProcessRequest(Frame(3, 7, 1).data(), ServedImage{other, otherRefresh});
    EXPECT_EQ(GetBigEndian16(free.bytes + 9), 0x0707);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done.load()) << "served while its image was locked";
    release.set_value();
    holder.join();
    blocked.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(GetHolding(data_.areas, 8), 0x0808);
}
