// The service exactly as built, but with the pause after each reply set to zero: the
// benchmark runs it beside the real one to tell how much of the gap to the reference
// server that pause explains. Never shipped.
#include <chrono>

#include "program/program_entry.h"
#include "server/connection.h"

int main(int argc, char** argv) {
    ServerTimes.replyPause = std::chrono::milliseconds(0);
    return InitInstance(argc, argv);
}
