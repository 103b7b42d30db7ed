/*
 * Reads volume figures without letting a hung file system block the caller beyond its deadline.
 * Begin lists the mounts and gives each ask its own detached thread; Collect takes the answers
 * that arrived and fills the gaps from the previous results. Each ask is held by shared pointers
 * in both the meter and its thread, so a late answer still has somewhere to go. The shared lock
 * covers the answer fields, while the pass lists belong to the thread driving the meter.
 */
#include "measure/volume_meter.h"

#include <algorithm>
#include <utility>

#include "platform/detached_thread.h"

const VolumeSource kSystemVolumeSource = {ReadMountTable, ReadVolumeFigures};

void VolumeTable::Store(std::vector<VolumeReading> volumes) {
    std::lock_guard<std::mutex> hold(lock_);
    volumes_ = std::move(volumes);
}

std::vector<VolumeReading> VolumeTable::Copy() const {
    std::lock_guard<std::mutex> hold(lock_);
    return volumes_;
}

// Shared by the meter and its asks, which may outlive it while a file system hangs.
struct VolumeMeter::Shared {
    std::mutex lock;  // a leaf: guards every ask's answer
    std::condition_variable answered;
};

struct VolumeMeter::Ask {
    std::shared_ptr<Shared> shared;
    MountEntry mount;
    bool done = false;  // the fields below hold the answer
    bool ok = false;
    VolumeFigures figures;
};

namespace {

// The body of one ask's thread; source is copied, so the thread needs nothing of the meter.
void AnswerAsk(std::shared_ptr<VolumeMeter::Ask> ask, VolumeSource source);

}  // namespace

VolumeMeter::VolumeMeter(const VolumeSource& source) : source_(source), shared_(std::make_shared<Shared>()) {}

std::size_t VolumeMeter::AsksOut() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return static_cast<std::size_t>(
        std::count_if(out_.begin(), out_.end(), [](const std::shared_ptr<Ask>& ask) { return !ask->done; }));
}

void VolumeMeter::Begin(VolumeTable& table) {
    // The earliest possible deadline means no waiting: answers already back are stored, and the
    // pass is not marked in any ages.
    if (pending_) Collect(table, std::chrono::steady_clock::time_point::min());
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        // Returned asks are dropped, late ones of older passes included, which frees their mount
        // points to be asked again. The lock is needed because the asks' threads set done.
        std::erase_if(out_, [](const std::shared_ptr<Ask>& ask) { return ask->done; });
    }
    mounts_.clear();
    listed_ = source_.readMountTable(mounts_);
    if (!listed_) mounts_.clear();
    if (mounts_.size() > kMaxVolumes) mounts_.resize(kMaxVolumes);
    // Runs parallel to mounts_; an entry left null makes Collect fall back on the volume's last
    // figures and report the pass as not good.
    asks_.assign(mounts_.size(), nullptr);
    for (std::size_t i = 0; i < mounts_.size(); ++i) {
        // A volume whose previous ask hangs is not asked again, and no more asks than
        // volumes are ever out.
        const bool hung = std::any_of(out_.begin(), out_.end(), [&](const std::shared_ptr<Ask>& ask) {
            return ask->mount.mountPoint == mounts_[i].mountPoint;
        });
        if (hung || out_.size() >= kMaxVolumes) continue;
        auto ask = std::make_shared<Ask>();
        ask->shared = shared_;
        // Filled in before the thread starts, since the thread reads the mount without the lock.
        ask->mount = mounts_[i];
        if (!StartDetachedThread(nullptr, AnswerAsk, ask, source_)) continue;
        asks_[i] = ask;
        out_.push_back(std::move(ask));
    }
    pending_ = true;
}

bool VolumeMeter::Collect(VolumeTable& table, std::chrono::steady_clock::time_point deadline,
                          ReadingAges* ages) {
    if (!pending_) return false;
    pending_ = false;
    std::unique_lock<std::mutex> hold(shared_->lock);
    auto allAnswered = [this] {
        return std::all_of(asks_.begin(), asks_.end(),
                           [](const std::shared_ptr<Ask>& ask) { return ask == nullptr || ask->done; });
    };
    // The wait releases the lock so that answers can be written. Volumes not asked count as
    // answered here, so they do not hold it up.
    if (deadline > std::chrono::steady_clock::now()) shared_->answered.wait_until(hold, deadline, allAnswered);
    if (!listed_) return false;  // the table keeps what it holds
    bool good = true;
    std::vector<VolumeReading> readings;
    for (std::size_t i = 0; i < mounts_.size(); ++i) {
        const std::shared_ptr<Ask>& ask = asks_[i];
        if (ask != nullptr && ask->done && ask->ok) {
            VolumeReading reading{mounts_[i], ask->figures};
            // The mount table's type wins, and the one found with the figures only fills a blank;
            // read-only holds if either side says so.
            if (reading.mount.fsType.empty()) reading.mount.fsType = ask->figures.fsType;
            reading.mount.readOnly = reading.mount.readOnly || ask->figures.readOnly;
            readings.push_back(std::move(reading));
            continue;
        }
        good = false;
        const auto kept = std::find_if(last_.begin(), last_.end(), [&](const VolumeReading& reading) {
            return reading.mount.mountPoint == mounts_[i].mountPoint;
        });
        // A volume with no earlier figures is left out, and one no longer mounted drops out
        // because only the current mounts are walked.
        if (kept != last_.end()) readings.push_back(*kept);
    }
    // Released before the ages and the table are touched, so the table's lock is not taken inside
    // this one.
    hold.unlock();
    if (good && ages != nullptr) ages->Good(FigureSource::kVolumes);
    last_ = readings;
    table.Store(std::move(readings));
    return good;
}

namespace {

void AnswerAsk(std::shared_ptr<VolumeMeter::Ask> ask, VolumeSource source) {
    VolumeFigures figures;
    // The call that may hang runs without the lock, so it blocks neither the meter nor other asks.
    const bool ok = source.readFigures(ask->mount, figures);
    {
        std::lock_guard<std::mutex> hold(ask->shared->lock);
        ask->ok = ok;
        ask->figures = figures;
        // Set under the same lock as the figures, so whoever sees done also sees the complete
        // answer.
        ask->done = true;
    }
    ask->shared->answered.notify_all();
}

}  // namespace
