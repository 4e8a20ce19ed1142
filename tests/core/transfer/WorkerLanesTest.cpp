// The lanes the workers run on (threads and libcurl handles kept from one download to
// the next) and the whole-file digest built while a download runs.
#include "transfer/WorkerLanes.h"

#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "transfer/PrefixDigest.h"

#include <QCryptographicHash>
#include <QTest>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>

using namespace tunelix;
using namespace tunelix::transfer;
using tunelix::test::TempProgramFolder;

namespace {

// Runs a job on `lanes` and waits for it; gives the thread it ran on.
std::thread::id runAndWait(WorkerLanes &lanes, const std::string &origin)
{
    std::atomic<bool> ran { false }, abort { false };
    std::thread::id where;
    lanes.run(origin, &abort, [&](TransferLane &lane) {
        EXPECT_NE(lane.handle(), nullptr);
        where = std::this_thread::get_id();
        ran = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, tunelix::test::kPatienceMs));
    // Back among the idle ones (or ended) before the next job comes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lanes.idleCount() == lanes.laneCount(); }, tunelix::test::kPatienceMs));
    return where;
}

} // namespace

TEST(WorkerLanes, AJobForAKnownOriginRunsOnTheLaneThatServedIt)
{
    WorkerLanes lanes(std::chrono::minutes(5));
    const auto a = runAndWait(lanes, "http://127.0.0.1:1");
    const auto b = runAndWait(lanes, "http://127.0.0.2:1");
    EXPECT_EQ(lanes.laneCount(), 1); // one at a time: the idle lane is reused
    EXPECT_EQ(a, b);

    // Two lanes busy at once, then each origin goes back to its own lane.
    std::atomic<bool> release { false }, abort { false };
    std::atomic<int> started { 0 };
    std::map<std::string, std::thread::id> where;
    std::mutex mutex;
    for (const std::string origin : { "http://127.0.0.1:1", "http://127.0.0.2:1" }) {
        lanes.run(origin, &abort, [&, origin](TransferLane &) {
            {
                std::lock_guard lock(mutex);
                where[origin] = std::this_thread::get_id();
            }
            ++started;
            while (!release)
                std::this_thread::yield();
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 2; }, tunelix::test::kPatienceMs));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return lanes.idleCount() == 2; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(runAndWait(lanes, "http://127.0.0.2:1"), where["http://127.0.0.2:1"]);
    EXPECT_EQ(runAndWait(lanes, "http://127.0.0.1:1"), where["http://127.0.0.1:1"]);
}

TEST(WorkerLanes, IdleLanesEndAndAStoppedPoolRefusesWork)
{
    WorkerLanes lanes(std::chrono::milliseconds(30));
    runAndWait(lanes, "http://127.0.0.1:1");
    // A program at rest keeps no lane (and so no connection) open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lanes.laneCount() == 0; }, tunelix::test::kPatienceMs));
    runAndWait(lanes, "http://127.0.0.1:1"); // a new lane after the old one ended
    lanes.stop();
    EXPECT_EQ(lanes.laneCount(), 0);
    std::atomic<bool> abort { false };
    EXPECT_THROW(lanes.run("http://127.0.0.1:1", &abort, [](TransferLane &) {}), std::runtime_error);
}

TEST(WorkerLanes, OriginIgnoresPathAndLetterCaseAndFillsInThePort)
{
    EXPECT_EQ(originOf("http://Mirror.Example/a/b.mp3"), "http://mirror.example:80");
    EXPECT_EQ(originOf("HTTPS://mirror.example/b.mp3"), "https://mirror.example:443");
    EXPECT_EQ(originOf("http://127.0.0.1:8281/x.mp3?y"), "http://127.0.0.1:8281");
}

namespace {

struct DigestCase
{
    const char *name;
    int fileSize;
    std::vector<std::pair<int, int>> ranges; // added in this order
    bool addsAccepted; // every add() returns true
    bool finishes; // finish() gives the file's MD5
};

class PrefixDigestTable : public ::testing::TestWithParam<DigestCase>
{
};

} // namespace

TEST_P(PrefixDigestTable, GivesTheWholeFilesMd5OrNothing)
{
    const DigestCase &c = GetParam();
    TempProgramFolder folder;
    QByteArray bytes(c.fileSize, Qt::Uninitialized);
    for (int i = 0; i < c.fileSize; ++i)
        bytes[i] = char((i * 37 + i / 251) & 0xFF);
    folder.writeFile(QStringLiteral("f.data"), bytes);
    PrefixDigest digest(FileDescriptor(
        ::open(QFile::encodeName(folder.path(QStringLiteral("f.data"))).constData(), O_RDONLY | O_CLOEXEC)));
    bool accepted = true;
    for (const auto &[begin, end] : c.ranges)
        accepted = digest.add(std::uint64_t(begin), std::uint64_t(end)) && accepted;
    EXPECT_EQ(accepted, c.addsAccepted);
    const std::optional<QString> md5 = digest.finish();
    if (c.finishes) {
        ASSERT_TRUE(md5.has_value());
        EXPECT_EQ(*md5, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    } else {
        EXPECT_FALSE(md5.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrefixDigestTable,
    ::testing::Values(DigestCase { "segments_in_order", 250000,
                          { { 0, 100000 }, { 100000, 200000 }, { 200000, 250000 } }, true, true },
        // Bytes past the last hashed segment (the file's tail) are read at the end.
        DigestCase { "tail_read_at_the_end", 250000, { { 0, 100000 } }, true, true },
        DigestCase { "nothing_hashed_before", 1000, {}, true, true }, DigestCase { "empty_file", 0, {}, true, true },
        // A later segment first is refused and changes nothing: the end reads it.
        DigestCase { "out_of_order_refused", 250000, { { 100000, 200000 }, { 0, 100000 } }, false, true },
        // A completed segment the file cannot give: the digest is of no more use.
        DigestCase { "segment_past_the_end", 1000, { { 0, 500 }, { 500, 2000 } }, false, false }),
    [](const auto &info) { return std::string(info.param.name); });
