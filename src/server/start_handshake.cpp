#include "server/start_handshake.h"

#include <mutex>

StartHandshake::StartHandshake(ConnectionRecord& record)
    : record_(record), started_(std::make_shared<ManualResetEvent>()) {
    std::lock_guard<std::mutex> hold(record_.startLock);
    record_.startEvent = started_;
}

StartHandshake::~StartHandshake() {
    std::lock_guard<std::mutex> hold(record_.startLock);
    record_.startEvent.reset();
}

void SignalStarted(ConnectionRecord& record) {
    std::lock_guard<std::mutex> hold(record.startLock);
    if (record.startEvent) record.startEvent->Set();
}
