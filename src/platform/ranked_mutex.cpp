#include "platform/ranked_mutex.h"

#if TESKMOD_LOCK_ORDER_CHECKS

#include <cstdio>
#include <cstdlib>

namespace {

// The ranked locks this thread holds, in the order it took them. No path holds more than
// a few; one more than room is a fault of its own.
constexpr int kMaxHeld = 8;
thread_local const RankedMutex* Held[kMaxHeld];
thread_local int HeldCount = 0;

[[noreturn]] void OrderBroken(const char* what, const RankedMutex& taking, const RankedMutex* holding) {
    if (holding != nullptr) {
        std::fprintf(stderr, "lock order broken: %s %s (rank %d) while holding %s (rank %d)\n", what,
                     taking.name(), taking.rank(), holding->name(), holding->rank());
    } else {
        std::fprintf(stderr, "lock order broken: %s %s (rank %d)\n", what, taking.name(), taking.rank());
    }
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void RankedMutex::BeforeTaking() const {
    for (int i = 0; i < HeldCount; ++i) {
        if (Held[i] == this) OrderBroken("taking again", *this, Held[i]);
        if (Held[i]->rank() >= rank_) OrderBroken("taking", *this, Held[i]);
    }
    if (HeldCount == kMaxHeld) OrderBroken("too many locks held at", *this, nullptr);
}

void RankedMutex::Taken() const { Held[HeldCount++] = this; }

void RankedMutex::Released() const {
    for (int i = HeldCount - 1; i >= 0; --i) {
        if (Held[i] != this) continue;
        for (int j = i; j + 1 < HeldCount; ++j) Held[j] = Held[j + 1];
        --HeldCount;
        return;
    }
    OrderBroken("releasing, not held:", *this, nullptr);
}

#endif
