#include "measure/interface_meter.h"

#include <cmath>

const NetSource kSystemNetSource = {ListNetworkAdapters, ReadInterfaceTable, ReadInterfaceRow,
                                    ReadClockFrequency, ReadClock};

InterfaceMeter::InterfaceMeter(const NetSource& source) : source_(&source) {
    out_.clockFrequency = source.clockFrequency();
    out_.clockReference = source.clock();
    in_.clockFrequency = source.clockFrequency();
    in_.clockReference = source.clock();
}

std::uint64_t InterfaceMeter::AddSample(SampleWindow& list, std::uint64_t bytes,
                                        std::uint32_t milliseconds) {
    if (list.count == SampleWindow::kCapacity) {
        for (std::size_t i = 1; i < list.count; ++i) list.samples[i - 1] = list.samples[i];
        --list.count;
    }
    // A zero length would divide by zero; callers never pass one.
    list.samples[list.count++] = {bytes < kMaxSampleBytes ? bytes : kMaxSampleBytes,
                                  milliseconds == 0 ? 1 : milliseconds};

    std::uint64_t weighted = 0, millis = 0;
    for (std::size_t i = 0; i < list.count; ++i) {
        weighted += (i + 1) * list.samples[i].bytes;
        millis += list.samples[i].milliseconds;
    }
    std::uint64_t n = list.count;
    std::uint64_t weights = n * (n + 1) / 2;
    return n * weighted * 1000 / (weights * millis);
}

std::uint32_t InterfaceMeter::ElapsedMilliseconds(Direction& direction) {
    std::int64_t now = source_->clock();
    double seconds = static_cast<double>(now - direction.clockReference) /
                     static_cast<double>(direction.clockFrequency);
    direction.clockReference = source_->clock();
    double millis = seconds * 1000.0 + 0.5;
    if (!(millis >= 1.0)) return 1;  // also a clock without frequency
    return millis >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(millis);
}

namespace {

// Octets counted since the previous reading. A 32-bit counter wraps often, so one that
// went back has wrapped; a 64-bit one that went back has started again, and its octets
// before that are unknown.
std::uint64_t OctetsSince(std::uint64_t last, std::uint64_t now, unsigned counterBits) {
    if (counterBits < 64) return (now - last) & ((std::uint64_t{1} << counterBits) - 1);
    return now >= last ? now - last : 0;
}

}  // namespace

std::uint64_t InterfaceMeter::TakeSample(Direction& direction, bool rowRead, std::uint64_t octets,
                                         unsigned counterBits) {
    // A row that cannot be read (adapter unbound or gone) counts as no traffic, and
    // its counters start afresh when it can be read again; so do counters of another
    // width than before.
    std::uint64_t bytes = 0;
    if (!rowRead) {
        direction.haveReference = false;
    } else if (direction.haveReference && direction.counterBits == counterBits) {
        bytes = OctetsSince(direction.lastOctets, octets, counterBits);
    }
    if (rowRead) {
        direction.lastOctets = octets;
        direction.counterBits = counterBits;
        direction.haveReference = true;
    }
    std::uint32_t millis = ElapsedMilliseconds(direction);
    return AddSample(direction.samples, bytes, millis);
}

std::uint64_t InterfaceMeter::GetInRate() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    return TakeSample(in_, read, row.inOctets, row.counterBits);
}

std::uint64_t InterfaceMeter::GetOutRate() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    return TakeSample(out_, read, row.outOctets, row.counterBits);
}

InterfaceMeter::Rates InterfaceMeter::GetRates() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    std::uint64_t in = TakeSample(in_, read, row.inOctets, row.counterBits);
    return {in, TakeSample(out_, read, row.outOctets, row.counterBits), read};
}

void InterfaceMeter::Seed() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    linkSpeed_ = read ? row.speed : 0;
    out_.lastOctets = row.outOctets;
    in_.lastOctets = row.inOctets;
    out_.counterBits = in_.counterBits = row.counterBits;
    out_.haveReference = in_.haveReference = read;
}
