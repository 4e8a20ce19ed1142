#pragma once

#include "transfer/DownloadMap.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tunelix::transfer {

// What a worker needs to fetch a claimed segment, read under the map's lock.
struct SegmentRange
{
    std::uint32_t start = 0; // SegmentStart: first byte still missing
    std::uint32_t end = 0; // SegmentEnd
    QString md5; // SegmentMD5
    bool completed = false;
    int position = -1; // in the map
    std::uint64_t run = 0; // the run that claimed it (SegmentClaims::claimRun); 0: none
};

// The second-assignment rule: a claimed segment may be claimed again only while fewer
// than `endGameLimit` segments are incomplete and every segment is claimed.
bool secondAssignmentAllowed(const TDownloadMap &map, int endGameLimit);

// Which worker fetches which segments of one download. It sets the map's InUse flags
// and remembers which run (the segments one ranged GET fetches) holds each segment.
// Not thread-safe, except the worker count: its owner calls it under the lock that
// guards the map (TransferLock).
class SegmentClaims
{
public:
    // `endGameTakeOver`: with nothing free, the incomplete claimed segment with the most
    // bytes missing may be claimed once more (a setting of the engine).
    explicit SegmentClaims(bool endGameTakeOver);

    // The first segment a worker may claim: a free one, a claimed one under the
    // second-assignment rule, or the take-over candidate. None: nothing to do.
    std::optional<int> freeSegment(const TDownloadMap &map) const;
    // Claims the segment at `position` when the rules allow it.
    bool assign(TDownloadMap &map, int position);

    // Claims a free segment (freeSegment's choice) and the free segments that follow it
    // directly, as one run that a single ranged GET fetches. The run takes this worker's
    // fair share of the free segments (the free ones divided among it and the download's
    // other workers, started or starting, that hold no run), at most kMaxRunSegments,
    // and with several workers fewer than FEndGameLimit. A segment given by the
    // second-assignment rule (or taken over) is a run of one. With nothing free, the
    // worker takes the upper half of the segments that another run has not reached yet,
    // beyond its current and next one (a slow mirror's run is shared out this way; its
    // request stops where the taken part begins). `freeOnly`: neither a second
    // assignment nor a part of another run; the run is claimed before the worker's size
    // probe has answered. Until confirm() it is not shared out: a worker with nothing
    // else to do is told to ask again (`*retry`) while the probe is younger than
    // kUnconfirmedPatienceMs, and takes all of the run after that (a mirror that never
    // answers would otherwise hold segments the others could fetch). `now`: the engine's
    // tick. Empty: nothing to do now.
    std::vector<SegmentRange> claimRun(TDownloadMap &map, bool freeOnly, std::uint32_t now, bool *retry);
    // The size probe of the worker that claimed `run` agreed: its run is its own now.
    void confirm(std::uint64_t run);
    // The request of the run `range` came with has ended (or the segment completed
    // within it): the segment leaves the run. False when another run took it over
    // meanwhile (that run gives it back itself). A segment of no run (a second
    // assignment) always belongs to its worker.
    bool leaveRun(const SegmentRange &range);
    // The request of `run` has ended: it is not waiting for its probe any more.
    void endRun(std::uint64_t run);
    // Whether the segment at `position` still belongs to `run` (0: any).
    bool holds(int position, std::uint64_t run) const;
    // The segment at `position` completed, or is free again after a wrong MD5: no run
    // holds it any more.
    void forget(int position);

    // Workers started or being started and not ended yet, counted for the fair share
    // (any thread): counted before the first of a pass starts, so that its run leaves
    // the others their share.
    void workersStarting(int count) { m_workersLive += count; }
    void workerEnded() { --m_workersLive; }

    static constexpr int FEndGameLimit = 10;
    static constexpr int kMaxRunSegments = 32;
    static constexpr std::uint32_t kUnconfirmedPatienceMs = 1000;

private:
    std::optional<int> takeOverCandidate(const TDownloadMap &map) const;
    std::vector<SegmentRange> takeOverRunPart(const TDownloadMap &map, std::uint32_t now, bool *retry);
    std::uint64_t newRun(std::vector<SegmentRange> &ranges);

    const bool m_endGameTakeOver;
    std::atomic<int> m_workersLive { 0 };
    std::vector<std::uint64_t> m_runOf; // the run each segment belongs to (0: none)
    std::uint64_t m_lastRun = 0;
    // Runs claimed before their probe answered, and when.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_unconfirmedRuns;
    std::vector<bool> m_takenOver; // endGameTakeOver only
};

} // namespace tunelix::transfer
