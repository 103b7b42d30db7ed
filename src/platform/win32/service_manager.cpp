// The service control manager hears of the service through its own calls
// (program/win32/service_control.cpp) and the event log holds its entries: nothing here.
#include "platform/service_manager.h"

bool ServiceManagerListens() { return false; }
int NotifyServiceManager(const char*) { return 0; }
void NotifyReady() {}
void NotifyReloading() {}
void NotifyStopping() {}
void NotifyStatus(const char*) {}
void NotifyWatchdog() {}
std::int64_t WatchdogMicroseconds() { return 0; }
void NotifyStoppingOnTermination() {}
StandardErrorStream LookAtStandardError() { return StandardErrorStream{}; }
