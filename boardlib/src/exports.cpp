// The board library's three calls over the host's identification tables and sensors.

#include <mutex>

#include "board_answers.h"
#include "tesk4/tesk4.h"

namespace {

// The service serialises its calls, but nothing stops another caller; the lock keeps
// initialisation and reads apart. The state is never destroyed: the service ends with
// its threads still running, and a late call must not meet a destroyed object.
std::mutex& StateLock = *new std::mutex;
bool Ready = false;
tesk4::HostBoard& Board = *new tesk4::HostBoard;

}  // namespace

uint32_t TeskLibInitialize(void) {
    // Read outside the lock: the tables are the slow part.
    tesk4::HostBoard fresh{tesk4::ReadHostIdentity(), tesk4::FindHostMonitors()};
    std::lock_guard<std::mutex> hold(StateLock);
    Board = std::move(fresh);
    Ready = true;
    return TESK4_OK;
}

uint32_t TeskBoardGetValue(uint32_t identifier, uint32_t* value) {
    std::lock_guard<std::mutex> hold(StateLock);
    if (!Ready) return TESK4_NOT_INITIALIZED;
    return tesk4::AnswerValue(Board, identifier, value);
}

uint32_t TeskBoardGetStringA(uint32_t identifier, char* buffer, uint32_t* length) {
    std::lock_guard<std::mutex> hold(StateLock);
    if (!Ready) return TESK4_NOT_INITIALIZED;
    return tesk4::AnswerText(Board, identifier, buffer, length);
}
