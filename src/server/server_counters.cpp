#include "server/server_counters.h"

#include "modbus/request_processing.h"
#include "server/roles.h"

void CountReply(ServerCounters& counters, const std::uint8_t* request, const ModbusReply& reply) {
    const int function = request[frame::kFunction];
    counters.requests[function].fetch_add(1, std::memory_order_relaxed);
    if (!reply.isException) return;
    int code = reply.bytes[frame::kFunction + 1];
    if (code >= kCountedExceptionCodes) code = kCountedExceptionCodes - 1;
    counters.exceptions[function][code].fetch_add(1, std::memory_order_relaxed);
}

void SizeRoleRefusals(ServerCounters& counters, const RolePolicy& policy) {
    counters.refusedByRole = std::vector<std::atomic<std::uint64_t>>(policy.roles.size() + 2);
}

std::size_t RoleRefusalRow(const RolePolicy& policy, const std::optional<std::string>& role) {
    if (!role) return policy.roles.size();
    const RoleEntry* entry = policy.Find(role);
    if (entry == nullptr) return policy.roles.size() + 1;
    return static_cast<std::size_t>(entry - policy.roles.data());
}

std::string RoleRefusalLabel(const RolePolicy& policy, std::size_t row) {
    if (row < policy.roles.size()) return policy.roles[row].role;
    return row == policy.roles.size() ? "[no role]" : "[unlisted]";
}

void CountRoleRefusal(ServerCounters& counters, const RolePolicy& policy, const std::optional<std::string>& role) {
    if (counters.refusedByRole.size() != policy.roles.size() + 2) return;
    counters.refusedByRole[RoleRefusalRow(policy, role)].fetch_add(1, std::memory_order_relaxed);
}
