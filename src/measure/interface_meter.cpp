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

std::uint64_t InterfaceMeter::AddSample(SampleWindow& list, std::uint32_t bytes,
                                        std::uint32_t milliseconds) {
    if (list.count == SampleWindow::kCapacity) {
        for (std::size_t i = 1; i < list.count; ++i) list.samples[i - 1] = list.samples[i];
        --list.count;
    }
    // A zero length would divide by zero; callers never pass one.
    list.samples[list.count++] = {bytes, milliseconds == 0 ? 1 : milliseconds};

    std::uint64_t weighted = 0, millis = 0;
    for (std::size_t i = 0; i < list.count; ++i) {
        weighted += (i + 1) * std::uint64_t{list.samples[i].bytes};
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

std::uint32_t InterfaceMeter::TakeSample(Direction& direction, bool rowRead,
                                         std::uint32_t octets) {
    // A row that cannot be read (adapter unbound or gone) counts as no traffic, and
    // its counters start afresh when it can be read again.
    std::uint32_t bytes = 0;
    if (!rowRead) {
        direction.haveReference = false;
    } else if (direction.haveReference) {
        bytes = octets - direction.lastOctets;  // modulo 2^32: a wrapped counter still counts
    }
    if (rowRead) {
        direction.lastOctets = octets;
        direction.haveReference = true;
    }
    std::uint32_t millis = ElapsedMilliseconds(direction);
    return static_cast<std::uint32_t>(AddSample(direction.samples, bytes, millis));
}

std::uint32_t InterfaceMeter::GetInRate() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    return TakeSample(in_, read, row.inOctets);
}

std::uint32_t InterfaceMeter::GetOutRate() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    return TakeSample(out_, read, row.outOctets);
}

void InterfaceMeter::Seed() {
    InterfaceRow row{};
    bool read = source_->readRow(interfaceIndex_, row);
    linkSpeed_ = read ? row.speed : 0;
    out_.lastOctets = row.outOctets;
    in_.lastOctets = row.inOctets;
    out_.haveReference = in_.haveReference = read;
}
