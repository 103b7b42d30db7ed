#pragma once

// A scripted network: adapter list, interface table, rows and a clock in microseconds
// that moves only when a test moves it. Set up before a meter or sampler runs.

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "measure/interface_meter.h"

struct FakeNet {
    static inline AdapterListResult listResult = AdapterListResult::kListed;
    static inline std::vector<std::string> adapters;
    static inline bool tableReadable = true;
    static inline std::vector<InterfaceTableRow> table;
    static inline std::map<std::uint32_t, InterfaceRow> rows;
    // Octets added to the rows of this index at every read (traffic while sampling).
    static inline std::uint32_t busyIndex = 0;
    static inline std::atomic<std::uint32_t> busyOctets{0};
    static inline std::atomic<std::int64_t> now{0};
    static inline std::atomic<int> rowReads{0};

    static AdapterListResult List(std::vector<std::string>& out) {
        out = adapters;
        return listResult;
    }
    static bool Table(std::vector<InterfaceTableRow>& out) {
        if (tableReadable) out = table;
        return tableReadable;
    }
    static bool Row(std::uint32_t index, InterfaceRow& row) {
        ++rowReads;
        auto found = rows.find(index);
        if (found == rows.end()) return false;
        row = found->second;
        if (index == busyIndex) {
            std::uint32_t extra = busyOctets += 1000000;
            row.inOctets += extra;
            row.outOctets += extra;
        }
        return true;
    }
    static std::int64_t Frequency() { return 1000000; }
    static std::int64_t Clock() { return now; }

    static void Reset() {
        listResult = AdapterListResult::kListed;
        adapters.clear();
        tableReadable = true;
        table.clear();
        rows.clear();
        busyIndex = 0;
        busyOctets = 0;
        now = 0;
        rowReads = 0;
    }
};

inline const NetSource kFakeNet = {FakeNet::List, FakeNet::Table, FakeNet::Row, FakeNet::Frequency,
                                   FakeNet::Clock};
