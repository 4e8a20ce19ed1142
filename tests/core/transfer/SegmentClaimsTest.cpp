// Which worker fetches which segments: runs of consecutive segments for one ranged GET,
// their fair share among workers, the take-over of a slow run's far end and the
// patience with a run whose size probe has not answered yet.
#include "transfer/SegmentClaims.h"

#include <gtest/gtest.h>

using namespace tunelix::transfer;

namespace {

TDownloadMap mapOf(int segments)
{
    TDownloadMap map;
    layOutDownloadMap(map, std::uint32_t(segments) * kSegmentSize, kSegmentSize, QStringLiteral("md5"));
    return map;
}

std::vector<int> positions(const std::vector<SegmentRange> &run)
{
    std::vector<int> out;
    for (const SegmentRange &r : run)
        out.push_back(r.position);
    return out;
}

std::vector<int> span(int first, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

constexpr std::uint32_t kNow = 5000;

// One worker's first run over a map of `segments` (more than the end-game limit, so no
// second assignment): all of it.
struct OneLongRun
{
    explicit OneLongRun(int segments)
        : map(mapOf(segments))
    {
        claims.workersStarting(1);
        run = claims.claimRun(map, true, kNow, nullptr);
    }
    TDownloadMap map;
    SegmentClaims claims { false };
    std::vector<SegmentRange> run;
};

} // namespace

TEST(SegmentClaims, RunsShareTheFreeSegmentsAmongTheWorkers)
{
    struct Case
    {
        const char *what;
        int segments;
        int workers;
        std::vector<std::vector<int>> runs; // what each claim in turn gets
    };
    const Case cases[] = {
        { "one worker takes at most the longest run", 35, 1, { span(0, 32), span(32, 3), {} } },
        { "three workers: a third each, fewer than the end-game limit", 30, 3,
            { span(0, 9), span(9, 9), span(18, 9), span(27, 3) } },
        { "two workers on four segments: half each", 4, 2, { span(0, 2), span(2, 2), {} } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDownloadMap map = mapOf(c.segments);
        SegmentClaims claims(false);
        claims.workersStarting(c.workers);
        std::uint64_t lastRun = 0;
        for (const std::vector<int> &expected : c.runs) {
            const std::vector<SegmentRange> run = claims.claimRun(map, true, kNow, nullptr);
            EXPECT_EQ(positions(run), expected);
            for (const SegmentRange &r : run) {
                EXPECT_TRUE(map.Segments().Items(r.position).InUse);
                EXPECT_GT(r.run, lastRun);
                EXPECT_TRUE(claims.holds(r.position, r.run));
            }
            if (!run.empty())
                lastRun = run.front().run;
        }
    }
}

TEST(SegmentClaims, AnUnconfirmedRunIsWaitedForThenTakenWhole)
{
    OneLongRun one(12);
    auto &[map, claims, first] = one;
    ASSERT_EQ(positions(first), span(0, 12));

    // Nothing is free; the run's probe is young: ask again, take nothing.
    bool retry = false;
    EXPECT_TRUE(claims.claimRun(map, false, kNow + 10, &retry).empty());
    EXPECT_TRUE(retry);
    // A free-only claim neither waits nor takes a part of another run.
    EXPECT_TRUE(claims.claimRun(map, true, kNow + 10, &retry).empty());
    EXPECT_FALSE(retry);

    // Its probe never answered: all of it goes to the one who asks.
    const std::vector<SegmentRange> taken
        = claims.claimRun(map, false, kNow + SegmentClaims::kUnconfirmedPatienceMs, &retry);
    EXPECT_FALSE(retry);
    EXPECT_EQ(positions(taken), span(0, 12));
    for (const SegmentRange &r : first) {
        EXPECT_FALSE(claims.holds(r.position, r.run));
        EXPECT_FALSE(claims.leaveRun(r)); // the new owner gives them back
    }
    for (const SegmentRange &r : taken)
        EXPECT_TRUE(claims.leaveRun(r));
}

TEST(SegmentClaims, AConfirmedRunKeepsWhatItReachesFirstAndGivesUpTheUpperHalf)
{
    OneLongRun one(12);
    auto &[map, claims, slow] = one;
    ASSERT_EQ(positions(slow), span(0, 12));
    claims.confirm(slow.front().run);

    // Beyond its current and next segment, 10 are not reached yet: the upper 5 go.
    bool retry = true;
    const std::vector<SegmentRange> part = claims.claimRun(map, false, kNow + 10, &retry);
    EXPECT_FALSE(retry);
    EXPECT_EQ(positions(part), span(7, 5));
    EXPECT_TRUE(claims.holds(6, slow.front().run));
    EXPECT_FALSE(claims.holds(7, slow.front().run));
    // Next, the run with most unreached: the slow one's 5 beyond its first two (the
    // upper 3 go) rather than the new one's 3.
    EXPECT_EQ(positions(claims.claimRun(map, false, kNow + 20, nullptr)), span(4, 3));
}

TEST(SegmentClaims, SecondAssignmentIsARunOfOneThatBelongsToNoRun)
{
    TDownloadMap map = mapOf(3);
    SegmentClaims claims(false);
    claims.workersStarting(2);
    const std::vector<SegmentRange> first = claims.claimRun(map, true, kNow, nullptr);
    const std::vector<SegmentRange> second = claims.claimRun(map, true, kNow, nullptr);
    ASSERT_EQ(positions(first), span(0, 2));
    ASSERT_EQ(positions(second), span(2, 1));

    // Everything claimed, fewer than the end-game limit incomplete: the first incomplete
    // segment once more, but never to a claim that wants free segments only.
    EXPECT_TRUE(claims.claimRun(map, true, kNow, nullptr).empty());
    const std::vector<SegmentRange> again = claims.claimRun(map, false, kNow, nullptr);
    ASSERT_EQ(positions(again), std::vector<int> { 0 });
    EXPECT_EQ(again.front().run, 0u);
    EXPECT_TRUE(claims.leaveRun(again.front()));
    EXPECT_TRUE(claims.holds(0, first.front().run)); // still the first run's as well
}
