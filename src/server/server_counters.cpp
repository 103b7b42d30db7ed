#include "server/server_counters.h"

#include "modbus/request_processing.h"

void CountReply(ServerCounters& counters, const std::uint8_t* request, const ModbusReply& reply) {
    const int function = request[frame::kFunction];
    counters.requests[function].fetch_add(1, std::memory_order_relaxed);
    if (!reply.isException) return;
    int code = reply.bytes[frame::kFunction + 1];
    if (code >= kCountedExceptionCodes) code = kCountedExceptionCodes - 1;
    counters.exceptions[function][code].fetch_add(1, std::memory_order_relaxed);
}
