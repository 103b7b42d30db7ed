#include "platform/net_source.h"
#include "platform/win32/interface_row_readers.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdlib>
#include <cstring>

namespace {
// Text of a fixed-size field up to its first zero byte.
std::string FieldText(const char* field, std::size_t length) {
    return std::string(field, strnlen(field, length));
}

using GetIfEntry2Fn = DWORD(WINAPI*)(MIB_IF_ROW2*);

// The 64-bit interface row's reader, which Windows XP lacks: looked up once.
GetIfEntry2Fn IfEntry2() {
    static const GetIfEntry2Fn found = [] {
        HMODULE helper = GetModuleHandleA("iphlpapi.dll");
        if (helper == nullptr) return GetIfEntry2Fn{nullptr};
        return reinterpret_cast<GetIfEntry2Fn>(
            reinterpret_cast<void*>(GetProcAddress(helper, "GetIfEntry2")));
    }();
    return found;
}

// The system's "speed unknown".
constexpr ULONG64 kLinkSpeedUnknown = ~ULONG64{0};
}  // namespace

bool ReadInterfaceRow64(std::uint32_t index, InterfaceRow& row) {
    GetIfEntry2Fn read = IfEntry2();
    if (read == nullptr) return false;
    MIB_IF_ROW2 entry{};
    entry.InterfaceIndex = index;
    if (read(&entry) != NO_ERROR) return false;
    // One speed serves both directions: the faster one's, where they differ.
    ULONG64 speed = entry.TransmitLinkSpeed > entry.ReceiveLinkSpeed ? entry.TransmitLinkSpeed
                                                                     : entry.ReceiveLinkSpeed;
    row.speed = speed == kLinkSpeedUnknown ? 0 : speed;
    row.inOctets = entry.InOctets;
    row.outOctets = entry.OutOctets;
    row.counterBits = 64;
    return true;
}

bool ReadInterfaceRow32(std::uint32_t index, InterfaceRow& row) {
    MIB_IFROW entry{};
    entry.dwIndex = index;
    if (GetIfEntry(&entry) != NO_ERROR) return false;
    row.speed = entry.dwSpeed;
    row.inOctets = entry.dwInOctets;
    row.outOctets = entry.dwOutOctets;
    row.counterBits = 32;
    return true;
}

AdapterListResult ListNetworkAdapters(std::vector<std::string>& descriptions) {
    ULONG size = sizeof(IP_ADAPTER_INFO);
    auto* list = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
    if (list == nullptr) return AdapterListResult::kOutOfMemory;
    if (GetAdaptersInfo(list, &size) != ERROR_SUCCESS) {
        std::free(list);
        list = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
        if (list == nullptr) return AdapterListResult::kOutOfMemory;
    }
    // Only this call's success counts; the first one may have failed for lack of room.
    if (GetAdaptersInfo(list, &size) != ERROR_SUCCESS) {
        std::free(list);
        return AdapterListResult::kReadFailed;
    }
    for (const IP_ADAPTER_INFO* a = list; a != nullptr; a = a->Next) {
        descriptions.push_back(FieldText(a->Description, sizeof a->Description));
    }
    std::free(list);
    return AdapterListResult::kListed;
}

bool ReadInterfaceTable(std::vector<InterfaceTableRow>& rows) {
    ULONG size = 0;
    GetIfTable(nullptr, &size, TRUE);
    if (size < sizeof(MIB_IFTABLE)) return false;
    auto* table = static_cast<MIB_IFTABLE*>(std::malloc(size));
    if (table == nullptr) return false;
    const ULONG allocated = size;
    bool read = GetIfTable(table, &size, TRUE) == NO_ERROR;
    // A row count the buffer cannot hold is not trusted.
    std::size_t room = (allocated - offsetof(MIB_IFTABLE, table)) / sizeof(MIB_IFROW);
    if (read && table->dwNumEntries <= room) {
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_IFROW& r = table->table[i];
            DWORD length = r.dwDescrLen < MAXLEN_IFDESCR ? r.dwDescrLen : MAXLEN_IFDESCR;
            rows.push_back({r.dwIndex, FieldText(reinterpret_cast<const char*>(r.bDescr), length)});
        }
    }
    std::free(table);
    return read;
}

// The 64-bit row where the system has one, so that counters and speed reach past 32
// bits; the 32-bit row is read only on systems without it, so that a meter never
// mixes the two.
bool ReadInterfaceRow(std::uint32_t index, InterfaceRow& row) {
    if (IfEntry2() != nullptr) return ReadInterfaceRow64(index, row);
    return ReadInterfaceRow32(index, row);
}

std::int64_t ReadClockFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::int64_t ReadClock() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
