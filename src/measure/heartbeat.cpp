#include "measure/heartbeat.h"

namespace {
constexpr std::uint64_t kTickMs = static_cast<std::uint64_t>(Heartbeat::kTick.count());
}  // namespace

Heartbeat::Heartbeat(Clock::time_point (*now)()) : now_(now), origin_(now()), base_(0) {}

std::uint64_t Heartbeat::MillisecondsSinceOrigin() const {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - origin_).count();
    return since > 0 ? static_cast<std::uint64_t>(since) : 0;
}

std::uint16_t Heartbeat::Count() const {
    const std::uint64_t now = MillisecondsSinceOrigin();
    const std::uint64_t base = base_.load();
    const std::uint64_t setAt = base >> 16;
    const std::uint64_t ticks = now > setAt ? (now - setAt) / kTickMs : 0;
    return static_cast<std::uint16_t>((base & 0xFFFF) + ticks);
}

void Heartbeat::Set(std::uint16_t value) { base_.store(MillisecondsSinceOrigin() << 16 | value); }
