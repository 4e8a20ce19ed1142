/*
 * Hands out a TDownloadMap's segments to workers, either as runs of consecutive free segments or,
 * in the end game, as second owners and take-overs. Each run gets an id, and m_runOf records that
 * id per segment position. leaveRun, holds and forget read or clear it there. Runs claimed
 * free-only stay in m_unconfirmedRuns with their claim tick until confirm or endRun. Until then,
 * takeOverRunPart waits before splitting them. claimRun sizes m_runOf to the segment list, which
 * the other methods index by position.
 */
#include "transfer/SegmentClaims.h"

#include "platform/Tick.h"

#include <algorithm>

namespace tunelix::transfer {

bool secondAssignmentAllowed(const TDownloadMap &map, int endGameLimit)
{
    // A second owner is allowed only when fewer than endGameLimit segments are incomplete and the
    // map reports all of them in use.
    return map.IncompleteCount() < endGameLimit && map.AllInUse();
}

SegmentClaims::SegmentClaims(bool endGameTakeOver)
    : m_endGameTakeOver(endGameTakeOver)
{
}

std::optional<int> SegmentClaims::freeSegment(const TDownloadMap &map) const
{
    const bool second = secondAssignmentAllowed(map, FEndGameLimit);
    for (int i = 0; i < map.Segments().Count(); ++i) {
        const TSegment &s = map.Segments().Items(i);
        // This finds the first incomplete segment that is free, or the first incomplete one at all
        // once a second assignment is allowed.
        if (!s.Completed && (!s.InUse || second))
            return i;
    }
    if (m_endGameTakeOver)
        return takeOverCandidate(map);
    return std::nullopt;
}

std::optional<int> SegmentClaims::takeOverCandidate(const TDownloadMap &map) const
{
    std::optional<int> best;
    std::uint32_t most = 0;
    for (int i = 0; i < map.Segments().Count(); ++i) {
        const TSegment &s = map.Segments().Items(i);
        const bool taken = std::size_t(i) < m_takenOver.size() && m_takenOver[std::size_t(i)];
        // This keeps the largest such segment; on equal sizes the earlier one wins, since the
        // comparison is strict.
        if (!s.Completed && s.InUse && !taken && s.SegmentEnd - s.SegmentStart > most) {
            most = s.SegmentEnd - s.SegmentStart;
            best = i;
        }
    }
    return best;
}

bool SegmentClaims::assign(TDownloadMap &map, int position)
{
    if (position < 0 || position >= map.Segments().Count())
        return false;
    TSegment &s = map.Segments().Items(position);
    // A free segment, or any segment in the end game, is simply marked in use. Otherwise only the
    // current take-over candidate is accepted, and it is flagged so that it is never offered
    // again.
    if (!s.InUse || secondAssignmentAllowed(map, FEndGameLimit)) {
        s.InUse = true;
        return true;
    }
    if (m_endGameTakeOver && takeOverCandidate(map) == position) {
        m_takenOver.resize(std::size_t(map.Segments().Count()));
        m_takenOver[std::size_t(position)] = true;
        return true;
    }
    return false;
}

std::uint64_t SegmentClaims::newRun(std::vector<SegmentRange> &ranges)
{
    const std::uint64_t id = ++m_lastRun;
    for (SegmentRange &r : ranges) {
        r.run = id;
        // A later run overwrites the position's id, so a segment taken over then belongs to the
        // new run only.
        m_runOf[std::size_t(r.position)] = id;
    }
    return id;
}

std::vector<SegmentRange> SegmentClaims::claimRun(TDownloadMap &map, bool freeOnly, std::uint32_t now, bool *retry)
{
    if (retry)
        *retry = false;
    std::vector<SegmentRange> run;
    const int count = map.Segments().Count();
    // takeOverRunPart, leaveRun and holds index m_runOf by segment position, so it must follow the
    // segment count.
    m_runOf.resize(std::size_t(count));
    const std::optional<int> first = freeSegment(map);
    if (!first)
        return freeOnly ? run : takeOverRunPart(map, now, retry);
    const TSegment &head = map.Segments().Items(*first);
    const bool free = !head.InUse && !head.Completed;
    if ((freeOnly && !free) || !assign(map, *first))
        return run;
    run.push_back(SegmentRange { head.SegmentStart, head.SegmentEnd, head.SegmentMD5, head.Completed, *first });
    if (!free)
        return run; // a second assignment (or a take-over) is the first owner's segment still
    // The free segments are shared among this worker and those that hold no run now
    // (the others will ask again when theirs ends).
    int freeCount = 1;
    std::vector<std::uint64_t> runs;
    for (int i = 0; i < count; ++i) {
        const TSegment &s = map.Segments().Items(i);
        freeCount += !s.InUse && !s.Completed;
        const std::uint64_t id = m_runOf[std::size_t(i)];
        // Ids are collected once per contiguous stretch, so a run split by another run's take-over
        // counts twice.
        if (id != 0 && (runs.empty() || runs.back() != id))
            runs.push_back(id);
    }
    const int live = std::max(1, m_workersLive.load());
    const int sharers = std::max(1, live - int(runs.size()));
    // freeCount starts at 1 because assign has already marked the head in use. For example, with 9
    // other free segments, 4 live workers and 1 run, sharers is 3 and the limit is (10+2)/3 = 4.
    // That is then capped by kMaxRunSegments and, with several workers, by FEndGameLimit - 1.
    int limit = std::min((freeCount + sharers - 1) / sharers, kMaxRunSegments);
    if (live > 1)
        limit = std::min(limit, FEndGameLimit - 1);
    for (int i = *first + 1; int(run.size()) < limit && i < count; ++i) {
        TSegment &s = map.Segments().Items(i);
        // Stopping at the first used or completed segment keeps a run consecutive.
        if (s.InUse || s.Completed)
            break;
        s.InUse = true;
        run.push_back(SegmentRange { s.SegmentStart, s.SegmentEnd, s.SegmentMD5, false, i });
    }
    const std::uint64_t id = newRun(run);
    // Only free-only claims wait for a confirmation; the tick lets takeOverRunPart hold off for
    // kUnconfirmedPatienceMs.
    if (freeOnly)
        m_unconfirmedRuns.emplace_back(id, now);
    return run;
}

void SegmentClaims::confirm(std::uint64_t run) { endRun(run); }

void SegmentClaims::endRun(std::uint64_t run)
{
    std::erase_if(m_unconfirmedRuns, [run](const auto &u) { return u.first == run; });
}

std::vector<SegmentRange> SegmentClaims::takeOverRunPart(const TDownloadMap &map, std::uint32_t now, bool *retry)
{
    // Each run's segments not reached yet, beyond its current and next one; all of a
    // run whose worker has not passed its size probe yet.
    std::vector<SegmentRange> best;
    bool bestUnconfirmed = false;
    for (std::size_t i = 0; i < m_runOf.size();) {
        const std::uint64_t id = m_runOf[i];
        std::size_t end = i + 1;
        while (end < m_runOf.size() && m_runOf[end] == id)
            ++end;
        const auto pending = std::find_if(
            m_unconfirmedRuns.begin(), m_unconfirmedRuns.end(), [id](const auto &u) { return u.first == id; });
        const bool unconfirmed = id != 0 && pending != m_unconfirmedRuns.end();
        if (unconfirmed && ticksSince(now, pending->second) < kUnconfirmedPatienceMs) {
            // Its probe is most likely on its way: ask again soon rather than fetch the
            // same bytes twice.
            if (retry)
                *retry = true;
            i = end;
            continue;
        }
        // A confirmed run keeps its first two positions (the current and next segment); an
        // unconfirmed one that is past its patience gives up all of them.
        const std::size_t kept = unconfirmed ? 0 : 2;
        if (id != 0 && end - i > kept) {
            std::vector<SegmentRange> part;
            for (std::size_t k = i + kept; k < end; ++k) {
                const TSegment &s = map.Segments().Items(int(k));
                if (!s.Completed && s.InUse)
                    part.push_back(SegmentRange { s.SegmentStart, s.SegmentEnd, s.SegmentMD5, false, int(k) });
            }
            if (part.size() > best.size()) {
                best = std::move(part);
                bestUnconfirmed = unconfirmed;
            }
        }
        i = end;
    }
    if (best.empty())
        return best;
    // The upper half: the owner keeps what it will reach first.
    if (!bestUnconfirmed)
        best.erase(best.begin(), best.begin() + std::ptrdiff_t(best.size() / 2));
    newRun(best);
    return best;
}

bool SegmentClaims::leaveRun(const SegmentRange &range)
{
    if (range.run == 0)
        return true;
    const auto at = std::size_t(range.position);
    // False when the position has since passed to another run, as after a take-over; run 0 is no
    // run at all.
    if (at >= m_runOf.size() || m_runOf[at] != range.run)
        return false;
    m_runOf[at] = 0;
    return true;
}

bool SegmentClaims::holds(int position, std::uint64_t run) const
{
    const auto at = std::size_t(position);
    return run == 0 || (at < m_runOf.size() && m_runOf[at] == run);
}

void SegmentClaims::forget(int position)
{
    if (const auto at = std::size_t(position); at < m_runOf.size())
        m_runOf[at] = 0;
}

} // namespace tunelix::transfer
