#pragma once

// Readers of /sys/class/net and /proc/net/dev under a root folder ("/" for the
// system, a fixture folder in tests).

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/kept_file.h"
#include "platform/net_source.h"

// Non-loopback interfaces in interface-index order; their names are the descriptions.
AdapterListResult ListSysNetAdapters(const std::string& root,
                                     std::vector<std::string>& descriptions);

// Every interface, loopback included, by interface index; false without the folder.
bool ReadSysNetTable(const std::string& root, std::vector<InterfaceTableRow>& rows);

// Counters (64-bit) and link speed of the interface with this index.
bool ReadSysNetRow(const std::string& root, std::uint32_t index, InterfaceRow& row);

// The same readers for a sampler that reads the rows every second: proc/net/dev stays
// open, and sys/class/net is scanned again only when the interfaces that proc/net/dev
// lists have changed since the last scan (an interface that came, went or was renamed).
// The link speed is read with the scan. A sample reads the rows of every adapter one
// after the other: rows read within reuseFor of the last read of proc/net/dev come from
// that read (0: every row reads the file).
class SysNet {
public:
    explicit SysNet(std::string root, std::chrono::steady_clock::duration reuseFor = {})
        : root_(std::move(root)), dev_(root_ + "proc/net/dev"), reuseFor_(reuseFor) {}

    AdapterListResult ListAdapters(std::vector<std::string>& descriptions);
    bool ReadTable(std::vector<InterfaceTableRow>& rows);
    bool ReadRow(std::uint32_t index, InterfaceRow& row);

    struct Interface {
        std::uint32_t index;
        std::string name;
        bool loopback;
        std::uint64_t speed;
    };
    struct Counters {
        std::string name;
        bool ok;  // the line's fields could be read
        std::uint64_t in, out;
    };

private:
    bool Scan();
    bool ReadCounters();
    void ReadCountersForScan();

    std::string root_;
    KeptFile dev_;
    std::chrono::steady_clock::duration reuseFor_;
    std::chrono::steady_clock::time_point lastRead_{};
    bool haveCounters_ = false;  // counters_ hold the read of lastRead_
    std::mutex lock_;  // the sampler, and a test or two beside it
    std::string devText_;
    std::vector<Counters> counters_;
    bool scanned_ = false;
    std::vector<std::string> scannedNames_;  // proc/net/dev's interfaces at the scan
    std::vector<Interface> interfaces_;
};
