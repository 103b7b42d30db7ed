// Compile-time checks of what the OS layer reads from or hands to Windows as bytes.
// The 32-bit product cannot be run on the build machine: its build is what guards it.

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <winperf.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "call_shape.h"
#include "library_abi.h"
#include "platform/perf_layout.h"
#include "platform/socket.h"

namespace {

// The performance-data walker reads the block by the byte offsets of perf_layout.h;
// here they meet the system's own structures.
static_assert(perf::kBlockHeaderLength == offsetof(PERF_DATA_BLOCK, HeaderLength));
static_assert(perf::kBlockNumObjectTypes == offsetof(PERF_DATA_BLOCK, NumObjectTypes));
static_assert(perf::kBlockPerfTime100nSec == offsetof(PERF_DATA_BLOCK, PerfTime100nSec));
static_assert(perf::kBlockSize == sizeof(PERF_DATA_BLOCK));
static_assert(sizeof(PERF_DATA_BLOCK::HeaderLength) == 4);
static_assert(sizeof(PERF_DATA_BLOCK::NumObjectTypes) == 4);
static_assert(sizeof(PERF_DATA_BLOCK::PerfTime100nSec) == 8);

static_assert(perf::kObjectTotalByteLength == offsetof(PERF_OBJECT_TYPE, TotalByteLength));
static_assert(perf::kObjectDefinitionLength == offsetof(PERF_OBJECT_TYPE, DefinitionLength));
static_assert(perf::kObjectHeaderLength == offsetof(PERF_OBJECT_TYPE, HeaderLength));
static_assert(perf::kObjectNameTitleIndex == offsetof(PERF_OBJECT_TYPE, ObjectNameTitleIndex));
static_assert(perf::kObjectNumCounters == offsetof(PERF_OBJECT_TYPE, NumCounters));
static_assert(perf::kObjectNumInstances == offsetof(PERF_OBJECT_TYPE, NumInstances));
static_assert(perf::kObjectSize == sizeof(PERF_OBJECT_TYPE));
static_assert(sizeof(PERF_OBJECT_TYPE::NumInstances) == 4);

static_assert(perf::kCounterByteLength == offsetof(PERF_COUNTER_DEFINITION, ByteLength));
static_assert(perf::kCounterNameTitleIndex ==
              offsetof(PERF_COUNTER_DEFINITION, CounterNameTitleIndex));
static_assert(perf::kCounterOffset == offsetof(PERF_COUNTER_DEFINITION, CounterOffset));
static_assert(perf::kCounterSize == sizeof(PERF_COUNTER_DEFINITION));

static_assert(perf::kInstanceByteLength == offsetof(PERF_INSTANCE_DEFINITION, ByteLength));
static_assert(perf::kInstanceNameOffset == offsetof(PERF_INSTANCE_DEFINITION, NameOffset));
static_assert(perf::kInstanceSize == sizeof(PERF_INSTANCE_DEFINITION));

static_assert(perf::kCounterBlockByteLength == offsetof(PERF_COUNTER_BLOCK, ByteLength));
static_assert(sizeof(PERF_COUNTER_BLOCK) == 4);

static_assert(perf::kNoInstances == PERF_NO_INSTANCES);

// Socket handles travel as SocketHandle, and the error codes the core compares are the
// Windows Sockets codes.
static_assert(sizeof(SocketHandle) == sizeof(SOCKET));
static_assert(kSocketErrorAborted == WSA_OPERATION_ABORTED);
static_assert(kSocketErrorPending == WSA_IO_PENDING);
static_assert(kSocketErrorShutdown == WSAESHUTDOWN);
static_assert(kSocketErrorWouldBlock == WSAEWOULDBLOCK);
static_assert(kSocketErrorMessageSize == WSAEMSGSIZE);
static_assert(kSocketErrorTimedOut == WSAETIMEDOUT);
static_assert(kSocketErrorRefused == WSAECONNREFUSED);
static_assert(kSocketErrorAddressInUse == WSAEADDRINUSE);
static_assert(kSocketErrorPortUnreachable == WSAECONNRESET);
static_assert(sizeof(in_addr) == sizeof(std::uint32_t));

// The address table is read into a block of one DWORD (the row count) and the rows.
static_assert(offsetof(MIB_IPADDRTABLE, table) == sizeof(DWORD));
static_assert(sizeof(MIB_IPADDRROW) == 24);
static_assert(sizeof(MIB_IPADDRROW::dwAddr) == 4 && sizeof(MIB_IPADDRROW::dwMask) == 4);

// Interface rows: the octet counters wrap at 2^32, as the meters expect.
static_assert(sizeof(MIB_IFROW) == 860);
static_assert(offsetof(MIB_IFROW, dwIndex) == 512 && offsetof(MIB_IFROW, dwSpeed) == 524);
static_assert(offsetof(MIB_IFROW, dwInOctets) == 552 && offsetof(MIB_IFROW, dwOutOctets) == 576);
static_assert(offsetof(MIB_IFROW, dwDescrLen) == 600 && offsetof(MIB_IFROW, bDescr) == 604);
static_assert(sizeof(MIB_IFROW::dwInOctets) == sizeof(std::uint32_t));
static_assert(sizeof(MIB_IFROW::dwOutOctets) == sizeof(std::uint32_t));
static_assert(sizeof(MIB_IFROW::dwSpeed) == sizeof(std::uint32_t));

// The debug-screen message carries the section handle in LPARAM and the process id in
// WPARAM.
static_assert(sizeof(LPARAM) >= sizeof(HANDLE) && sizeof(WPARAM) >= sizeof(DWORD));

// Run-time loaded libraries export WINAPI calls.
static_assert(std::is_same_v<void(TESK_LIBCALL*)(), void(WINAPI*)()>);
#if defined(__i386__)
static_assert(call_shape::Shape<void(TESK_LIBCALL*)()>::kCalleePops);
#endif

}  // namespace
