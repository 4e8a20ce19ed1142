// Workers against in-process servers on 127.0.0.1 that misbehave on purpose: each
// case runs a whole download through the manager thread and checks what reached disk.
#include "support/Patience.h"
#include "support/RawHttpServer.h"
#include "support/TempProgramFolder.h"
#include "transfer/ManagerThread.h"
#include "transfer/TransmitManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <utility>

using namespace tunelix::transfer;
using tunelix::test::RawFileOptions;
using tunelix::test::RawHttpServer;
using tunelix::test::RawRequest;
using tunelix::test::TempProgramFolder;

namespace {

std::string content(int size)
{
    std::string b(std::size_t(size), '\0');
    for (int i = 0; i < size; ++i)
        b[std::size_t(i)] = char((i * 131 + i / 997) & 0xFF);
    return b;
}

QString md5Of(const std::string &bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex());
}

int count(const std::vector<RawRequest> &log, const std::string &method)
{
    return int(std::count_if(log.begin(), log.end(), [&](const RawRequest &r) { return r.method == method; }));
}

class WorkerFixture : public ::testing::Test
{
protected:
    void SetUp() override { QDir().mkpath(folder.path(QStringLiteral("Ring"))); }

    // Downloads `name` (the bytes of `body`) from `urls` until the manager is released.
    DownloadOutcome download(
        const std::vector<std::string> &urls, const std::string &body, const QString &name = QStringLiteral("song.mp3"))
    {
        EngineSettings settings;
        settings.inactivityTimeoutMs = 2500;
        settings.stallSeconds = 1;
        TransferEngine engine(settings);
        const DownloadOutcome outcome = downloadWith(engine, urls, body, name);
        engine.shutdown();
        return outcome;
    }

    // Starts the download of `name` from `urls` on `engine`, without waiting for it.
    std::shared_ptr<TTransmitManager> start(
        TransferEngine &engine, const std::vector<std::string> &urls, const std::string &body, const QString &name)
    {
        auto m = std::make_shared<TTransmitManager>(engine);
        m->FileName = name;
        m->FileMD5Code = md5Of(body);
        m->Filesize = std::uint32_t(body.size());
        const QString path = folder.path(QStringLiteral("Ring/") + name);
        const QString mapPath = path + QStringLiteral(".map");
        if (!QFile::exists(mapPath)) // a map left by an earlier attempt is resumed
            m->CreateDownloadMap(path, m->Filesize, kSegmentSize, m->FileMD5Code);
        m->LoadDownloadMap(mapPath);
        for (const std::string &u : urls)
            m->addUrl(QByteArray::fromStdString(u));
        m->setAddressesComplete();
        engine.setTheTransmitManager(m);
        engine.startManagerThread();
        return m;
    }

    // The same on an engine that stays, as a walk over the catalogue uses one.
    DownloadOutcome downloadWith(
        TransferEngine &engine, const std::vector<std::string> &urls, const std::string &body, const QString &name)
    {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<DownloadOutcome> outcome;
        // No context object: runs on the manager thread, as the wait below expects.
        const auto released = QObject::connect(
            &engine.events(), &TransferEvents::managerReleased, [&](quint64, DownloadOutcome o, const QString &why) {
                std::lock_guard lock(mutex);
                outcome = o;
                reason = why;
                cv.notify_all();
            });
        start(engine, urls, body, name);
        std::unique_lock lock(mutex);
        const bool ended = cv.wait_for(lock, std::chrono::seconds(60), [&] { return outcome.has_value(); });
        lock.unlock();
        QObject::disconnect(released);
        return ended ? *outcome : DownloadOutcome::Running;
    }

    QByteArray ringFile(const QString &name) const { return folder.readFile(QStringLiteral("Ring/") + name); }
    bool exists(const QString &name) const { return QFile::exists(folder.path(QStringLiteral("Ring/") + name)); }
    qint64 dataSize() const { return QFileInfo(folder.path(QStringLiteral("Ring/song.mp3.data"))).size(); }

    TempProgramFolder folder;
    const std::string body = content(250000);
    QString reason; // why the last download() ended, when it did not complete
};

} // namespace

TEST_F(WorkerFixture, GoodServerGivesTheVerifiedFileWithOneRangedGetPerRun)
{
    // One mirror, one worker: its run is every segment, one GET beside the HEAD. A file
    // of 35 segments takes two runs (at most kMaxRunSegments each).
    const std::string big = content(3500000);
    struct Case
    {
        const std::string *bytes;
        std::set<std::string> ranges;
    };
    for (const Case &c :
        { Case { &body, { "bytes=0-250000" } }, Case { &big, { "bytes=0-3200000", "bytes=3200000-3500000" } } }) {
        RawHttpServer server([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, *c.bytes); });
        EXPECT_EQ(download({ server.url("/song.mp3") }, *c.bytes), DownloadOutcome::Completed);
        EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), *c.bytes);
        EXPECT_FALSE(exists(QStringLiteral("song.mp3.map")));
        EXPECT_FALSE(exists(QStringLiteral("song.mp3.data")));
        const auto log = server.requests();
        EXPECT_EQ(count(log, "HEAD"), 1);
        std::set<std::string> ranges;
        for (const RawRequest &r : log) {
            EXPECT_EQ(r.header("user-agent"), "Mozilla/3.0 (compatible)");
            if (r.method == "GET")
                ranges.insert(r.header("range"));
        }
        EXPECT_EQ(count(log, "GET"), int(c.ranges.size()));
        EXPECT_EQ(ranges, c.ranges);
        QFile::remove(folder.path(QStringLiteral("Ring/song.mp3")));
    }
}

TEST_F(WorkerFixture, SizeProbeThatDiffersOrStatesNoLengthFetchesNothing)
{
    RawFileOptions more, less, none;
    more.headLength = std::int64_t(body.size()) + 1;
    less.headLength = std::int64_t(body.size()) - 1;
    none.sendHeadLength = false;
    struct Case
    {
        const char *name;
        RawFileOptions options;
        const char *reason;
    };
    for (const Case &c : { Case { "one more", more, "size 250001 differs from 250000" },
             Case { "one less", less, "size 249999 differs from 250000" },
             Case { "no length", none, "no size given" } }) {
        RawHttpServer server(
            [&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body, c.options); });
        EXPECT_EQ(download({ server.url("/song.mp3") }, body), DownloadOutcome::Failed) << c.name;
        EXPECT_EQ(reason, QStringLiteral("mirror 127.0.0.1:%1: %2").arg(server.port()).arg(QLatin1String(c.reason)));
        EXPECT_EQ(count(server.requests(), "HEAD"), 1) << c.name;
        // The GET sent with the probe was dropped: nothing of it reached the file.
        EXPECT_LE(count(server.requests(), "GET"), 1) << c.name;
        EXPECT_EQ(dataSize(), 0) << c.name;
        EXPECT_FALSE(ringFile(QStringLiteral("song.mp3.map")).contains("Completed")) << c.name;
    }
}

TEST_F(WorkerFixture, AGetSentWithTheProbeWritesOnlyOnceTheSizeAgrees)
{
    // The HEAD is answered only once the GET sent beside it has had its whole reply:
    // its bytes wait, unread, until the probe has spoken. A wrong size drops them, a
    // right one lets them through. A Content-Range total that is not the row's size
    // writes nothing either, whatever the HEAD says.
    struct Case
    {
        const char *name;
        std::int64_t headLength;
        std::int64_t getSize; // the size of the file the GET is served from
        DownloadOutcome outcome;
        const char *reason;
    };
    const auto size = std::int64_t(body.size());
    for (const Case &c : { Case { "size agrees", size, size, DownloadOutcome::Completed, "" },
             Case { "HEAD differs", size + 1, size, DownloadOutcome::Failed, "size 250001 differs from 250000" },
             Case { "total differs", size, size + 1, DownloadOutcome::Failed, "answered another range" } }) {
        std::mutex mutex;
        std::condition_variable served;
        bool getServed = false;
        const std::string other = content(int(c.getSize));
        RawHttpServer server([&](const RawRequest &r, auto &conn) {
            RawFileOptions o;
            o.headLength = c.headLength;
            if (r.method == "HEAD") {
                std::unique_lock lock(mutex);
                served.wait_for(lock, tunelix::test::kPatience, [&] { return getServed; });
            }
            RawHttpServer::serveFile(r, conn, r.method == "GET" && c.getSize != size ? other : body, o);
            if (r.method == "GET") {
                std::lock_guard lock(mutex);
                getServed = true;
                served.notify_all();
            }
        });
        EXPECT_EQ(download({ server.url("/song.mp3") }, body), c.outcome) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.name << ": " << reason.toStdString();
        EXPECT_EQ(count(server.requests(), "HEAD"), 1) << c.name;
        EXPECT_EQ(count(server.requests(), "GET"), 1) << c.name;
        if (c.outcome == DownloadOutcome::Completed) {
            EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), body) << c.name;
            QFile::remove(folder.path(QStringLiteral("Ring/song.mp3")));
        } else {
            EXPECT_EQ(dataSize(), 0) << c.name;
            EXPECT_FALSE(ringFile(QStringLiteral("song.mp3.map")).contains("Completed")) << c.name;
            QFile::remove(folder.path(QStringLiteral("Ring/song.mp3.map")));
            QFile::remove(folder.path(QStringLiteral("Ring/song.mp3.data")));
        }
        reason.clear();
    }
}

TEST_F(WorkerFixture, AWrongMiddleSegmentOfARunIsFetchedAgainAlone)
{
    // The map knows each segment's MD5; the first reply spoils one byte of the middle
    // segment. That segment alone is fetched again; its neighbours in the run are kept.
    TDownloadMap map;
    layOutDownloadMap(map, std::uint32_t(body.size()), kSegmentSize, md5Of(body));
    for (TSegment &s : map.Segments())
        s.SegmentMD5 = md5Of(body.substr(s.SegmentBegin, s.SegmentEnd - s.SegmentBegin));
    folder.writeFile(QStringLiteral("Ring/song.mp3.map"), TTextComponentStreamer::toText(map));
    std::atomic<int> gets { 0 };
    RawHttpServer server([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        if (r.method == "GET" && gets++ == 0)
            o.corruptAt = 150000;
        RawHttpServer::serveFile(r, conn, body, o);
    });
    EXPECT_EQ(download({ server.url("/song.mp3") }, body), DownloadOutcome::Completed);
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), body);
    std::vector<std::string> ranges;
    for (const RawRequest &r : server.requests())
        if (r.method == "GET")
            ranges.push_back(r.header("range"));
    EXPECT_EQ(ranges, (std::vector<std::string> { "bytes=0-250000", "bytes=100000-200000" }));
}

TEST_F(WorkerFixture, TheMapRecordsEachSegmentOfARunAndAResumeFetchesOnlyWhatIsMissing)
{
    // One GET for the whole file; 350,000 bytes come, then silence. Each segment of the
    // run is recorded as its bytes are in, while the request still runs; a stop (as a
    // kill) then leaves a map from which the next start asks only for the segment in
    // flight and those after it.
    const std::string big = content(1000000);
    RawHttpServer stalling([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        o.stallMs = 60000;
        o.stallAfter = 350000;
        RawHttpServer::serveFile(r, conn, big, o);
    });
    {
        EngineSettings settings;
        settings.inactivityTimeoutMs = 120000;
        settings.stallSeconds = 120;
        TransferEngine engine(settings);
        start(engine, { stalling.url("/song.mp3") }, big, QStringLiteral("song.mp3"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ringFile(QStringLiteral("song.mp3.map")).count("Completed = True") == 3; },
                tunelix::test::kPatienceMs));
        EXPECT_EQ(count(stalling.requests(), "GET"), 1);
        engine.shutdown();
    }
    TDownloadMap map;
    ASSERT_NO_THROW(TTextComponentStreamer::fromText(ringFile(QStringLiteral("song.mp3.map")), map));
    EXPECT_EQ(map.IncompleteCount(), 7);
    RawHttpServer good([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, big); });
    EXPECT_EQ(download({ good.url("/song.mp3") }, big), DownloadOutcome::Completed);
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), big);
    std::vector<std::string> ranges;
    for (const RawRequest &r : good.requests())
        if (r.method == "GET")
            ranges.push_back(r.header("range"));
    EXPECT_EQ(ranges, (std::vector<std::string> { "bytes=300000-1000000" }));
}

namespace {

// "bytes=A-B" -> the segments A / 100000 up to, not including, B / 100000 rounded up
// (B is the run's SegmentEnd).
std::pair<int, int> segmentsOf(const std::string &range)
{
    long long a = 0, b = 0;
    EXPECT_EQ(std::sscanf(range.c_str(), "bytes=%lld-%lld", &a, &b), 2) << range;
    return { int(a / 100000), int((b + 99999) / 100000) };
}

std::vector<std::string> getRanges(const RawHttpServer &server)
{
    std::vector<std::string> ranges;
    for (const RawRequest &r : server.requests())
        if (r.method == "GET")
            ranges.push_back(r.header("range"));
    return ranges;
}

} // namespace

TEST_F(WorkerFixture, TheSecondAssignmentStillDoublesTheOnlySegmentOfASmallFile)
{
    // One segment, two mirrors. Whichever worker claims it first, the other one (which
    // finds nothing free, probes alone, then gets the segment again under the
    // second-assignment rule) asks for it too: the good mirror answers its HEAD only once
    // the silent one has had its GET, so neither order ends before both asked.
    const std::string small = content(50000);
    std::mutex mutex;
    std::condition_variable asked;
    bool silentAsked = false;
    RawHttpServer silent([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        if (r.method == "GET") {
            {
                std::lock_guard lock(mutex);
                silentAsked = true;
                asked.notify_all();
            }
            o.stallMs = 60000;
        }
        RawHttpServer::serveFile(r, conn, small, o);
    });
    RawHttpServer good([&](const RawRequest &r, auto &conn) {
        if (r.method == "HEAD") {
            std::unique_lock lock(mutex);
            asked.wait_for(lock, tunelix::test::kPatience, [&] { return silentAsked; });
        }
        RawHttpServer::serveFile(r, conn, small);
    });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 120000;
    settings.stallSeconds = 120;
    TransferEngine engine(settings);
    EXPECT_EQ(
        downloadWith(engine, { silent.url("/song.mp3"), good.url("/song.mp3") }, small, QStringLiteral("song.mp3")),
        DownloadOutcome::Completed);
    engine.shutdown();
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), small);
    EXPECT_EQ(getRanges(silent), std::vector<std::string> { "bytes=0-50000" });
    EXPECT_EQ(getRanges(good), std::vector<std::string> { "bytes=0-50000" });
}

TEST_F(WorkerFixture, AWorkerWithNothingFreeTakesOverTheUnreachedPartOfAStalledRun)
{
    // Two mirrors, ten segments: each worker's first run is a fair share (five each).
    // One mirror sends a few bytes and then nothing; the other, its own segments
    // done, takes over what the stalled run has not reached beyond its current and next
    // segment, and those segments complete.
    const std::string ten = content(1000000);
    // The good mirror answers its HEAD (and so lets its first GET go on) only once the
    // stalled one has had its GET: both have claimed their first run by then.
    std::mutex mutex;
    std::condition_variable asked;
    bool stalledAsked = false;
    RawHttpServer stalled([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        if (r.method == "GET") {
            std::lock_guard lock(mutex);
            stalledAsked = true;
            asked.notify_all();
        }
        o.stallMs = 60000;
        o.stallAfter = 1000;
        RawHttpServer::serveFile(r, conn, ten, o);
    });
    RawHttpServer good([&](const RawRequest &r, auto &conn) {
        if (r.method == "HEAD") {
            std::unique_lock lock(mutex);
            asked.wait_for(lock, tunelix::test::kPatience, [&] { return stalledAsked; });
        }
        RawHttpServer::serveFile(r, conn, ten);
    });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 120000;
    settings.stallSeconds = 120;
    TransferEngine engine(settings);
    const auto m = start(engine, { stalled.url("/song.mp3"), good.url("/song.mp3") }, ten, QStringLiteral("song.mp3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->mapSnapshot().IncompleteCount() == 2; }, tunelix::test::kPatienceMs))
        << m->mapSnapshot().IncompleteCount();
    const std::vector<std::string> stalledRanges = getRanges(stalled);
    ASSERT_EQ(stalledRanges.size(), 1u);
    const auto [begin, end] = segmentsOf(stalledRanges.front());
    EXPECT_GE(end - begin, 3);
    EXPECT_LE(end - begin, 5);
    // The stalled run keeps its first two segments; the rest came from the other mirror.
    const TDownloadMap map = m->mapSnapshot();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(map.Segments().Items(i).Completed, i != begin && i != begin + 1) << i;
    bool takenOver = false;
    for (const std::string &range : getRanges(good))
        takenOver = takenOver || (segmentsOf(range).first >= begin + 2 && segmentsOf(range).first < end);
    EXPECT_TRUE(takenOver);
    engine.shutdown();
    const std::string data = ringFile(QStringLiteral("song.mp3.data")).toStdString();
    for (int i = 0; i < 10; ++i) {
        if (map.Segments().Items(i).Completed) {
            EXPECT_EQ(data.substr(std::size_t(i) * 100000, 100000), ten.substr(std::size_t(i) * 100000, 100000)) << i;
        }
    }
}

TEST_F(WorkerFixture, RangedGetAnsweredWithAnotherBodyWritesNothing)
{
    struct Case
    {
        const char *name;
        RawFileOptions options;
        const char *reason;
        qint64 kept; // bytes of the body in the .data file
    };
    RawFileOptions whole, shifted, cut, status;
    whole.honourRange = false; // 200 and the whole file
    shifted.rangeShift = 1; // 206 for the range one byte later
    cut.resetAfter = 5000; // the connection ends in the middle of the body
    // A cut reply's bytes are the asked ones: they stay, and are not fetched again.
    for (const Case &c : { Case { "whole body", whole, "ignores byte ranges", 0 },
             Case { "other range", shifted, "answered another range", 0 }, Case { "reset mid-body", cut, "", 5000 } }) {
        RawHttpServer server(
            [&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body, c.options); });
        EXPECT_EQ(download({ server.url("/song.mp3") }, body), DownloadOutcome::Failed) << c.name;
        EXPECT_TRUE(reason.startsWith(QStringLiteral("mirror 127.0.0.1:%1: ").arg(server.port())))
            << reason.toStdString();
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
        // The address is not used again after the first bad reply.
        EXPECT_EQ(count(server.requests(), "GET"), 1) << c.name;
        EXPECT_EQ(dataSize(), c.kept) << c.name;
        EXPECT_EQ(ringFile(QStringLiteral("song.mp3.data")).toStdString(), body.substr(0, std::size_t(c.kept)))
            << c.name;
        const QByteArray map = ringFile(QStringLiteral("song.mp3.map"));
        EXPECT_FALSE(map.contains("Completed")) << c.name;
        QFile::remove(folder.path(QStringLiteral("Ring/song.mp3.map")));
        QFile::remove(folder.path(QStringLiteral("Ring/song.mp3.data")));
    }
}

TEST_F(WorkerFixture, StalledReplyFailsAfterTheSilenceLimitAndTheDownloadResumesLater)
{
    RawHttpServer stalling([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        o.stallMs = 20000; // the first segment comes, then silence
        o.stallAfter = r.header("range").rfind("bytes=0-", 0) == 0 ? 100000 : 0;
        RawHttpServer::serveFile(r, conn, body, o);
    });
    // The silent GET fails after the stall limit; with no worker left the download ends
    // at once instead of after the inactivity time-out. (libcurl averages the speed over
    // its last seconds, so the first segment's burst holds the limit off for a while:
    // the inactivity time-out is set far beyond it.)
    {
        EngineSettings settings;
        settings.inactivityTimeoutMs = 60000;
        settings.stallSeconds = 1;
        TransferEngine engine(settings);
        EXPECT_EQ(downloadWith(engine, { stalling.url("/song.mp3") }, body, QStringLiteral("song.mp3")),
            DownloadOutcome::Failed);
        engine.shutdown();
    }
    EXPECT_TRUE(reason.startsWith(QStringLiteral("mirror 127.0.0.1:"))) << reason.toStdString();
    EXPECT_TRUE(ringFile(QStringLiteral("song.mp3.map")).contains("Completed = True"));
    // A second start resumes from the map: segment 0 is not asked for again.
    RawHttpServer good([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body); });
    EXPECT_EQ(download({ good.url("/song.mp3") }, body), DownloadOutcome::Completed);
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), body);
    for (const RawRequest &r : good.requests()) {
        EXPECT_NE(r.header("range").rfind("bytes=0-", 0), 0u) << r.header("range");
    }
}

TEST_F(WorkerFixture, ProgressMovesWithTheBytesOfASegmentInFlight)
{
    // 10 KB/s: the first 100,000-byte segment takes ten seconds to complete.
    RawHttpServer slow([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        o.bytesPerSecond = 10 * 1024;
        RawHttpServer::serveFile(r, conn, body, o);
    });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 60000;
    TransferEngine engine(settings);
    const auto m = start(engine, { slow.url("/song.mp3") }, body, QStringLiteral("song.mp3"));
    std::uint64_t seen = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (seen = m->progress().bytesDone()) > 0; }, tunelix::test::kPatienceMs));
    // Bytes of the segment still in flight, not a completed segment's 100,000.
    EXPECT_LT(seen, 100000u);
    EXPECT_FALSE(m->mapSnapshot().Segments().Items(0).Completed);
    engine.shutdown();
}

TEST_F(WorkerFixture, RedirectedProbeSendsEveryLaterGetToTheFinalAddress)
{
    // 35 segments: two runs. The first GET goes out with the HEAD, to the given address,
    // and follows the redirection itself; the second goes straight to the final one.
    const std::string big = content(3500000);
    RawHttpServer server([&](const RawRequest &r, auto &conn) {
        if (r.path == "/moved.mp3")
            conn.send("HTTP/1.1 302 Found\r\nLocation: /song.mp3\r\nContent-Length: 0\r\n\r\n");
        else
            RawHttpServer::serveFile(r, conn, big);
    });
    EXPECT_EQ(download({ server.url("/moved.mp3") }, big), DownloadOutcome::Completed);
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), big);
    std::vector<std::string> gets;
    for (const RawRequest &r : server.requests())
        if (r.method == "GET")
            gets.push_back(r.path + " " + r.header("range"));
    EXPECT_EQ(gets,
        (std::vector<std::string> {
            "/moved.mp3 bytes=0-3200000", "/song.mp3 bytes=0-3200000", "/song.mp3 bytes=3200000-3500000" }));
}

TEST_F(WorkerFixture, RedirectLoopAndErrorStatusesFetchNothing)
{
    RawHttpServer loop([&](const RawRequest &, auto &conn) {
        conn.send("HTTP/1.1 302 Found\r\nLocation: /again.mp3\r\nContent-Length: 0\r\n\r\n");
    });
    EXPECT_EQ(download({ loop.url("/song.mp3") }, body), DownloadOutcome::Failed);
    EXPECT_TRUE(reason.contains(QLatin1String("redirect"), Qt::CaseInsensitive)) << reason.toStdString();
    // The GET sent with the HEAD runs into the same loop; nothing reaches the file.
    EXPECT_LE(count(loop.requests(), "GET"), 6);
    EXPECT_LE(count(loop.requests(), "HEAD"), 6); // the first request and at most 5 redirections
    EXPECT_EQ(dataSize(), 0);

    // A 404 is the mirror's last word on the file (refused); a 500 may pass.
    const std::pair<int, DownloadOutcome> statuses[]
        = { { 404, DownloadOutcome::Refused }, { 500, DownloadOutcome::Failed } };
    for (const auto &[status, outcome] : statuses) {
        RawFileOptions o;
        o.status = status;
        RawHttpServer server([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body, o); });
        EXPECT_EQ(download({ server.url("/song.mp3") }, body), outcome) << status;
        EXPECT_EQ(reason, QStringLiteral("mirror 127.0.0.1:%1: HTTP %2").arg(server.port()).arg(status));
        EXPECT_LE(count(server.requests(), "GET"), 1) << status; // the one sent with the HEAD
        EXPECT_EQ(dataSize(), 0) << status;
    }
}

TEST_F(WorkerFixture, LinkPageIsExpandedIntoOneWorkerPerAddress)
{
    RawHttpServer server([&](const RawRequest &r, auto &conn) {
        if (r.path == "/page") {
            const std::string page = "<a href=\"http://127.0.0.1:" + std::to_string(server.port())
                + "/a.mp3\">a</a> HTTP://127.0.0.1:" + std::to_string(server.port()) + "/b.mp3";
            conn.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
        } else {
            RawHttpServer::serveFile(r, conn, body);
        }
    });
    EXPECT_EQ(download({ server.url("/page") }, body), DownloadOutcome::Completed);
    std::set<std::string> probed;
    for (const RawRequest &r : server.requests())
        if (r.method == "HEAD")
            probed.insert(r.path);
    EXPECT_EQ(probed, (std::set<std::string> { "/a.mp3", "/b.mp3" }));
}

TEST_F(WorkerFixture, ASlowLinkPageHoldsUpNeitherTheOtherAddressesNorTheEnd)
{
    RawHttpServer server([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body); });
    // The page answers only once the download has ended (or the test's patience is out).
    std::mutex mutex;
    std::condition_variable answer;
    bool ended = false;
    EngineSettings settings;
    settings.inactivityTimeoutMs = 60000;
    settings.parseWebLink = [&](const QByteArray &) {
        std::unique_lock lock(mutex);
        answer.wait_for(lock, tunelix::test::kPatience, [&] { return ended; });
        return QByteArray();
    };
    TransferEngine engine(settings);
    std::optional<DownloadOutcome> outcome;
    QObject::connect(
        &engine.events(), &TransferEvents::managerReleased, [&](quint64, DownloadOutcome o, const QString &) {
            std::lock_guard lock(mutex);
            outcome = o;
            ended = true;
            answer.notify_all();
        });
    // The page first in the list: it takes its time.
    start(engine, { "http://127.0.0.1:1/page", server.url("/song.mp3") }, body, QStringLiteral("song.mp3"));
    {
        std::unique_lock lock(mutex);
        // The page is still being fetched when the download completes.
        answer.wait_for(lock, tunelix::test::kPatience, [&] { return ended; });
        EXPECT_EQ(outcome, DownloadOutcome::Completed);
    }
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), body);
    engine.shutdown(); // waits for the page's lane
}

TEST_F(WorkerFixture, DeadAndWrongSizeMirrorsBesideAGoodOne)
{
    RawFileOptions wrong;
    wrong.headLength = 12345;
    RawHttpServer bad([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body, wrong); });
    RawHttpServer good([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body); });
    int deadPort = 0;
    {
        RawHttpServer probe([](const RawRequest &, auto &) {});
        deadPort = probe.port();
    } // closed: nothing listens there any more
    const std::string dead = "http://127.0.0.1:" + std::to_string(deadPort) + "/song.mp3";
    EXPECT_EQ(download({ dead, bad.url("/song.mp3"), good.url("/song.mp3") }, body), DownloadOutcome::Completed);
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3")).toStdString(), body);
    EXPECT_LE(count(bad.requests(), "GET"), 1); // sent with its HEAD, dropped
}

TEST_F(WorkerFixture, ShutdownMidTransferJoinsEveryThreadAndLeavesWholeFiles)
{
    const std::string big = content(900000);
    RawHttpServer slow([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        if (r.method == "GET") {
            o.stallMs = 20000; // the first segment comes, the others hang
            o.stallAfter = r.header("range").rfind("bytes=0-", 0) == 0 ? 100000 : 0;
        }
        RawHttpServer::serveFile(r, conn, big, o);
    });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 60000;
    auto engine = std::make_unique<TransferEngine>(settings);
    auto m = std::make_shared<TTransmitManager>(*engine);
    m->FileMD5Code = md5Of(big);
    m->Filesize = std::uint32_t(big.size());
    const QString path = folder.path(QStringLiteral("Ring/song.mp3"));
    m->LoadDownloadMap(m->CreateDownloadMap(path, m->Filesize, kSegmentSize, m->FileMD5Code));
    for (int i = 0; i < 3; ++i)
        m->addUrl(QByteArray::fromStdString(slow.url("/song.mp3")));
    engine->setTheTransmitManager(m);
    engine->startManagerThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->progress().bytesDone() >= 100000; }, tunelix::test::kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(slow.requests(), "GET") >= 3; }, tunelix::test::kPatienceMs));
    engine->shutdown(); // the close route: returns only when every thread has ended
    EXPECT_EQ(engine->workerCount(), 0);
    EXPECT_TRUE(m->released());
    EXPECT_EQ(m->outcome(), DownloadOutcome::Stopped);
    TDownloadMap map;
    ASSERT_NO_THROW(TTextComponentStreamer::fromText(ringFile(QStringLiteral("song.mp3.map")), map));
    EXPECT_TRUE(map.Segments().Items(0).Completed);
    EXPECT_EQ(map.IncompleteCount(), 8);
    EXPECT_EQ(ringFile(QStringLiteral("song.mp3.data")).left(100000).toStdString(), big.substr(0, 100000));
    engine.reset();
    EXPECT_TRUE(exists(QStringLiteral("song.mp3.map")));
}

TEST_F(WorkerFixture, LateReplyOfAReleasedDownloadNeverReachesTheNextOne)
{
    RawHttpServer late([&](const RawRequest &r, auto &conn) {
        RawFileOptions o;
        if (r.method == "GET")
            o.stallMs = 1500; // the reply comes after the download was released
        RawHttpServer::serveFile(r, conn, body, o);
    });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 60000;
    TransferEngine engine(settings);
    const QString path = folder.path(QStringLiteral("Ring/song.mp3"));
    auto first = std::make_shared<TTransmitManager>(engine);
    first->FileMD5Code = md5Of(body);
    first->Filesize = std::uint32_t(body.size());
    first->LoadDownloadMap(first->CreateDownloadMap(path, first->Filesize, kSegmentSize, first->FileMD5Code));
    first->addUrl(QByteArray::fromStdString(late.url("/song.mp3")));
    first->StartHttpThreads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(late.requests(), "GET") >= 1; }, tunelix::test::kPatienceMs));
    // Released without aborting its worker: the worker is still waiting for its reply.
    engine.releaseManager(first, DownloadOutcome::Stopped);
    auto second = std::make_shared<TTransmitManager>(engine);
    second->FileMD5Code = md5Of(body);
    second->Filesize = std::uint32_t(body.size());
    second->LoadDownloadMap(path + QStringLiteral(".map"));
    ASSERT_TRUE(second->Active());
    engine.setTheTransmitManager(second);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return engine.workerCount(first->generation()) == 0; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(second->mapSnapshot().IncompleteCount(), 3);
    EXPECT_EQ(second->progress().bytesDone(), 0u);
    EXPECT_EQ(dataSize(), 0);
    EXPECT_FALSE(ringFile(QStringLiteral("song.mp3.map")).contains("Completed"));
}

TEST_F(WorkerFixture, EveryMirrorDroppedEndsTheDownloadAtOnceWithEachMirrorsReason)
{
    RawFileOptions wrong, unavailable;
    wrong.headLength = std::int64_t(body.size()) + 1;
    unavailable.status = 503;
    RawHttpServer lying([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body, wrong); });
    RawHttpServer busy([&](const RawRequest &r, auto &conn) { RawHttpServer::serveFile(r, conn, body, unavailable); });
    int deadPort = 0;
    {
        RawHttpServer probe([](const RawRequest &, auto &) {});
        deadPort = probe.port();
    }
    const std::string dead = "http://127.0.0.1:" + std::to_string(deadPort) + "/song.mp3";
    // Not the inactivity time-out: that would say "timed out", after 2.5 s here.
    EXPECT_EQ(download({ lying.url("/song.mp3"), busy.url("/song.mp3"), dead }, body), DownloadOutcome::Failed);
    const QStringList reasons = reason.split(QStringLiteral("; "));
    EXPECT_EQ(reasons.size(), 3) << reason.toStdString();
    EXPECT_TRUE(
        reasons.contains(QStringLiteral("mirror 127.0.0.1:%1: size 250001 differs from 250000").arg(lying.port())))
        << reason.toStdString();
    EXPECT_TRUE(reasons.contains(QStringLiteral("mirror 127.0.0.1:%1: HTTP 503").arg(busy.port())))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("mirror 127.0.0.1:%1: ").arg(deadPort))) << reason.toStdString();
}

TEST_F(WorkerFixture, AddressesThatGiveNoWorkerEndTheDownloadAtOnce)
{
    // A link that decoded to nothing, and a link page without any address in it.
    RawHttpServer pages(
        [&](const RawRequest &, auto &conn) { conn.send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nno links."); });
    EXPECT_EQ(download({ "", pages.url("/page") }, body), DownloadOutcome::Failed);
    EXPECT_EQ(reason, QStringLiteral("no usable download address"));
    EXPECT_FALSE(exists(QStringLiteral("song.mp3")));
}

TEST_F(WorkerFixture, TheNextFileFromTheSameMirrorComesOverTheKeptConnection)
{
    const std::string other = content(150000);
    RawHttpServer server(
        [&](const RawRequest &r, auto &c) { RawHttpServer::serveFile(r, c, r.path == "/other.mp3" ? other : body); });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 60000;
    TransferEngine engine(settings);
    ASSERT_EQ(downloadWith(engine, { server.url("/song.mp3") }, body, QStringLiteral("song.mp3")),
        DownloadOutcome::Completed);
    ASSERT_EQ(downloadWith(engine, { server.url("/other.mp3") }, other, QStringLiteral("other.mp3")),
        DownloadOutcome::Completed);
    EXPECT_EQ(ringFile(QStringLiteral("other.mp3")).toStdString(), other);
    const auto log = server.requests();
    EXPECT_EQ(count(log, "HEAD"), 2); // each download still probes the size
    // The HEAD and the GET beside it take a connection each; the second file reuses them.
    for (const RawRequest &r : log)
        EXPECT_LE(r.connection, 2) << r.method << " " << r.path << " " << r.header("range");
}

TEST_F(WorkerFixture, AStopReachesARequestWaitingOnAKeptConnection)
{
    const std::string other = content(150000);
    RawHttpServer server([&](const RawRequest &r, auto &c) {
        RawFileOptions o;
        if (r.path == "/other.mp3" && r.method == "GET")
            o.stallMs = 20000; // far longer than the wait below
        RawHttpServer::serveFile(r, c, r.path == "/other.mp3" ? other : body, o);
    });
    EngineSettings settings;
    settings.inactivityTimeoutMs = 60000;
    settings.stallSeconds = 60;
    TransferEngine engine(settings);
    ASSERT_EQ(downloadWith(engine, { server.url("/song.mp3") }, body, QStringLiteral("song.mp3")),
        DownloadOutcome::Completed);
    auto m = std::make_shared<TTransmitManager>(engine);
    m->FileName = QStringLiteral("other.mp3");
    m->FileMD5Code = md5Of(other);
    m->Filesize = std::uint32_t(other.size());
    const QString path = folder.path(QStringLiteral("Ring/other.mp3"));
    m->LoadDownloadMap(m->CreateDownloadMap(path, m->Filesize, kSegmentSize, m->FileMD5Code));
    m->addUrl(QByteArray::fromStdString(server.url("/other.mp3")));
    engine.setTheTransmitManager(m);
    const auto otherGet = [&]() -> std::optional<RawRequest> {
        for (const RawRequest &r : server.requests())
            if (r.method == "GET" && r.path == "/other.mp3")
                return r;
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherGet().has_value(); }, tunelix::test::kPatienceMs));
    m->StopTransfer();
    // Ends long before the server speaks again: the stop reached the reused connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.workerCount(m->generation()) == 0; }, 10000));
    EXPECT_LE(otherGet()->connection, 2);
    engine.releaseManager(m, DownloadOutcome::Stopped);
    engine.shutdown();
}
