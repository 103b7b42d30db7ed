#pragma once

// The volume figures the sampler keeps: every few seconds it lists the mounted local file
// systems and asks each one's figures on a thread of its own, and a period later takes
// the answers that came back. A file system that does not answer by then (a hung disk
// or server) is skipped: it keeps its last figures, the volumes' reading counts as
// failed, and it is not asked again until its hung ask has returned; at most
// kMaxVolumes asks are ever out at once, so hung asks never pile up threads. Nobody
// waits on a disk: the sampler only looks at what came back, and readers copy the table.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "measure/reading_ages.h"
#include "platform/volume_figures.h"

constexpr std::size_t kMaxVolumes = 8;  // the volumes published, the first of the mount table

struct VolumeReading {
    MountEntry mount;
    VolumeFigures figures;
};

// Where the meter lists the volumes and reads their figures; the system's by default.
struct VolumeSource {
    bool (*readMountTable)(std::vector<MountEntry>& mounts);
    bool (*readFigures)(const MountEntry& mount, VolumeFigures& figures);
};
extern const VolumeSource kSystemVolumeSource;

// The latest figures of each volume, in mount-table order (those never read left out).
// Written by the sampler, copied by the status refresh and the metrics snapshot; its
// lock is a leaf.
class VolumeTable {
public:
    void Store(std::vector<VolumeReading> volumes);
    std::vector<VolumeReading> Copy() const;

private:
    mutable std::mutex lock_;
    std::vector<VolumeReading> volumes_;
};

class VolumeMeter {
public:
    explicit VolumeMeter(const VolumeSource& source = kSystemVolumeSource);
    VolumeMeter(const VolumeMeter&) = delete;
    VolumeMeter& operator=(const VolumeMeter&) = delete;

    // Lists the volumes and starts an ask for each of the first kMaxVolumes that has none
    // out. A pass begun and not collected is collected first.
    void Begin(VolumeTable& table);

    // Whether a pass was begun and not yet collected.
    bool Pending() const { return pending_; }

    // Waits until every ask of the pass has answered or until deadline, whichever comes
    // first (a deadline gone: no wait), and stores each volume's new figures, or its last
    // ones where its ask failed or is still out. True when the mount table was read and
    // every volume of it gave its figures: a good reading, which is marked in ages (when
    // given) before the figures are stored, so no reader finds them with an older age.
    bool Collect(VolumeTable& table, std::chrono::steady_clock::time_point deadline,
                 ReadingAges* ages = nullptr);

    // Asks started and not yet returned (hung ones included).
    std::size_t AsksOut() const;

    struct Shared;  // what the asks' threads share with the meter
    struct Ask;     // one volume's ask and its answer

private:
    const VolumeSource& source_;
    std::shared_ptr<Shared> shared_;
    bool pending_ = false;
    bool listed_ = false;                    // the pass's mount table was read
    std::vector<MountEntry> mounts_;         // the pass's volumes
    std::vector<std::shared_ptr<Ask>> asks_;  // one per volume of the pass; nullptr: not asked
    std::vector<std::shared_ptr<Ask>> out_;   // asks not yet returned, of any pass
    std::vector<VolumeReading> last_;         // what the table holds
};
