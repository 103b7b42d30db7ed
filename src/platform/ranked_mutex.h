#pragma once

// A mutex with its place in the lock order. A thread takes locks in rising rank only, so
// two locks of one rank are never held together. Builds with assertions check every lock
// taken against the ones the thread already holds and stop the program with a message
// naming both when the order is broken; release builds keep only the mutex.

#include <mutex>

#if !defined(NDEBUG)
#define TESKMOD_LOCK_ORDER_CHECKS 1
#else
#define TESKMOD_LOCK_ORDER_CHECKS 0
#endif

// The lock order, lowest first (docs/architecture.md).
namespace lock_rank {
// The server's session lock and the register image's lock share one rank: neither is
// ever taken while the other is held.
constexpr int kSessions = 1;
constexpr int kData = 1;
// The TLS files' lock is taken with neither of them held, and nothing under it.
constexpr int kTlsFiles = 2;
// The settings in force (SettingsSnapshot): a leaf above every other lock, taken under any
// of them only to copy the snapshot's pointer.
constexpr int kSettings = 3;
}  // namespace lock_rank

class RankedMutex {
public:
    RankedMutex(int rank, const char* name) : rank_(rank), name_(name) {}
    RankedMutex(const RankedMutex&) = delete;
    RankedMutex& operator=(const RankedMutex&) = delete;

    void lock() {
        BeforeTaking();
        mutex_.lock();
        Taken();
    }
    bool try_lock() {
        BeforeTaking();
        if (!mutex_.try_lock()) return false;
        Taken();
        return true;
    }
    void unlock() {
        Released();
        mutex_.unlock();
    }

    int rank() const { return rank_; }
    const char* name() const { return name_; }

private:
#if TESKMOD_LOCK_ORDER_CHECKS
    void BeforeTaking() const;
    void Taken() const;
    void Released() const;
#else
    void BeforeTaking() const {}
    void Taken() const {}
    void Released() const {}
#endif

    std::mutex mutex_;
    const int rank_;
    const char* const name_;
};
