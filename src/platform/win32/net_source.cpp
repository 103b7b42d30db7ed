#include "platform/net_source.h"

// clang-format off
#include <winsock2.h>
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
}  // namespace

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

bool ReadInterfaceRow(std::uint32_t index, InterfaceRow& row) {
    MIB_IFROW entry{};
    entry.dwIndex = index;
    if (GetIfEntry(&entry) != NO_ERROR) return false;
    row.speed = entry.dwSpeed;
    row.inOctets = entry.dwInOctets;
    row.outOctets = entry.dwOutOctets;
    return true;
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
