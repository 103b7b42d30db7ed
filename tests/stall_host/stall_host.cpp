// The server as "TESKModSvc -S" runs it, but with an accept gate that SIGUSR1 closes:
// the accept loop then stops at the gate after its next accept while every other thread
// lives on, as a loop stuck anywhere but in its wait would. Built for the tests only, as
// TESKModSvc in a folder of its own (stallable/), so that the product has no such hook.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "diagnostics/operator_event.h"
#include "platform/service_manager.h"
#include "platform/socket.h"
#include "program/server_start.h"

int main() {
    sigset_t stall;
    sigemptyset(&stall);
    sigaddset(&stall, SIGUSR1);
    // Before any thread starts, so that only the waiter below takes the signal.
    pthread_sigmask(SIG_BLOCK, &stall, nullptr);
    static PauseGate gate;
    std::thread([stall] {
        int signal = 0;
        sigwait(&stall, &signal);
        gate.Pause();
    }).detach();
    const StandardErrorStream errors = LookAtStandardError();
    UseJournal(errors.journal, errors.sameAsOutput);
    if (StartSockets() != 0) return 1;
    return StartModServer(gate, nullptr, nullptr);
}
