// The window's side of the engine over a real catalogue: which row StartNextDownload
// picks, and what a completed download does to the catalogue and the window.
#include "transfer/DownloadQueue.h"

#include "catalogue/TxDataModule.h"
#include "extlib/LinkCodec.h"
#include "platform/SafeFolder.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/RawHttpServer.h"
#include "support/TempProgramFolder.h"
#include "transfer/TransmitManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tunelix;
using transfer::DownloadQueue;

namespace {

struct FakeWindow : transfer::DownloadQueueHost
{
    bool viewHasRows() override { return true; }
    qint32 currentFileId() override { return current; }
    bool autoDownloadChecked() override { return buttonChecked; }
    void PlayCurrentFile() override { ++plays; }
    qint32 current = 0;
    bool buttonChecked = false;
    int plays = 0;
};

class QueueFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createCatalogue();
        QDir().mkpath(folder.path(QStringLiteral("Ring")));
    }

    // Rows without links get one to a server that never answers, so that their download
    // stays current until the test ends it (a row without any address ends at once).
    void catalogueOf(std::vector<catalogue::CatalogueRow> rows)
    {
        for (auto &row : rows) {
            if (std::all_of(
                    row.webLinks.begin(), row.webLinks.end(), [](const QString &l) { return l.trimmed().isEmpty(); }))
                row.webLinks[0] = QString::fromLatin1(extlib::encodeLink(
                    QByteArray::fromStdString(silent.url("/silent.mp3")), extlib::linkKey(row.fileId)));
        }
        test::writeCatalogue(folder.path(QStringLiteral("local.mdb")), rows);
        data = std::make_unique<catalogue::TTxDataModule>(folder.path(QStringLiteral("local.mdb")));
        data->openView(catalogue::TTxDataModule::allRowsStatement());
        transfer::EngineSettings settings;
        settings.inactivityTimeoutMs = 60000; // these tests end downloads themselves
        settings.tick = [this] { return now.load(); };
        engine = std::make_unique<transfer::TransferEngine>(settings);
        queue = std::make_unique<DownloadQueue>(
            *engine, *data, folder.path(QStringLiteral("Ring")) + QLatin1Char('/'), playingNow, autoDownloadOn, window);
    }

    void present(const QString &name) { folder.writeFile(QStringLiteral("Ring/") + name, "x"); }
    QString current() const
    {
        const auto m = engine->TheTransmitManager();
        return m ? m->FileName : QString();
    }

    test::RawHttpServer silent { [](const test::RawRequest &, test::RawConnection &c) { c.stall(120000); } };
    std::atomic<std::uint32_t> now { 1000 };
    test::TempProgramFolder folder;
    FakeWindow window;
    std::atomic<bool> playingNow { false };
    std::atomic<bool> autoDownloadOn { false };
    std::unique_ptr<catalogue::TTxDataModule> data;
    std::unique_ptr<transfer::TransferEngine> engine;
    std::unique_ptr<DownloadQueue> queue;
};

} // namespace

TEST_F(QueueFixture, WithAutoDownloadOffOnlyTheGivenRowIsLookedAt)
{
    catalogueOf({ test::sampleRow(5, QStringLiteral("five.mp3")), test::sampleRow(4, QStringLiteral("four.mp3")) });
    present(QStringLiteral("five.mp3"));
    queue->StartNextDownload(QStringLiteral("5"));
    EXPECT_EQ(engine->TheTransmitManager(), nullptr);
}

TEST_F(QueueFixture, WithAutoDownloadOnTheNextLowerMissingRowIsTaken)
{
    catalogueOf({ test::sampleRow(5, QStringLiteral("five.mp3")), test::sampleRow(4, QStringLiteral("four.mp3")),
        test::sampleRow(3, QStringLiteral("three.mp3")) });
    present(QStringLiteral("five.mp3"));
    autoDownloadOn = true;
    QSignalSpy started(queue.get(), &DownloadQueue::downloadStarted);
    queue->StartNextDownload(QStringLiteral("5"));
    EXPECT_EQ(current(), QStringLiteral("four.mp3"));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("four.mp3"));
    // A partial download does not count as present.
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("Ring/four.mp3.map"))));

    // While a manager exists, a call changes nothing.
    queue->StartNextDownload(QStringLiteral("3"));
    EXPECT_EQ(current(), QStringLiteral("four.mp3"));
}

TEST_F(QueueFixture, BothRowsPresentMeansNothingHappens)
{
    catalogueOf({ test::sampleRow(5, QStringLiteral("five.mp3")), test::sampleRow(4, QStringLiteral("four.mp3")),
        test::sampleRow(3, QStringLiteral("three.mp3")) });
    present(QStringLiteral("five.mp3"));
    present(QStringLiteral("four.mp3"));
    autoDownloadOn = true;
    queue->StartNextDownload(QStringLiteral("5"));
    EXPECT_EQ(engine->TheTransmitManager(), nullptr); // three.mp3 is the third row: not looked at
    queue->StartNextDownload(QStringLiteral("4"));
    EXPECT_EQ(current(), QStringLiteral("three.mp3"));
}

TEST_F(QueueFixture, TheViewsFilterNarrowsTheTwoRows)
{
    catalogueOf({ test::sampleRow(5, QStringLiteral("rock.mp3")), test::sampleRow(4, QStringLiteral("jazz.mp3")),
        test::sampleRow(3, QStringLiteral("rock2.mp3")) });
    data->qry1()->setFilterText(QStringLiteral("rock"));
    data->qry1()->setFiltered(true);
    present(QStringLiteral("rock.mp3"));
    autoDownloadOn = true;
    queue->StartNextDownload(QStringLiteral("5"));
    EXPECT_EQ(engine->TheTransmitManager(), nullptr); // jazz.mp3 is filtered out, rock2 is not among the two
}

TEST_F(QueueFixture, NameLeavingTheRingFolderIsSkipped)
{
    catalogueOf({ test::sampleRow(5, QStringLiteral("../escape.mp3")), test::sampleRow(4, QStringLiteral("ok.mp3")) });
    queue->StartNextDownload(QStringLiteral("5"));
    EXPECT_EQ(engine->TheTransmitManager(), nullptr);
    autoDownloadOn = true;
    queue->StartNextDownload(QStringLiteral("5"));
    EXPECT_EQ(current(), QStringLiteral("ok.mp3"));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("escape.mp3.map"))));
}

TEST_F(QueueFixture, CompletedDownloadMarksTheRowsPlaysAndFollowsTheButton)
{
    const std::string body(230000, 'k');
    const QString md5 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Md5).toHex());
    test::RawHttpServer server([&](const test::RawRequest &r, auto &c) { test::RawHttpServer::serveFile(r, c, body); });
    auto row = test::sampleRow(8, QStringLiteral("eight.mp3"));
    row.fileSize = int(body.size());
    row.md5Code = md5;
    row.webLinks[0] = QStringLiteral("   "); // blank: no address
    row.webLinks[2] = QString::fromLatin1(
        extlib::encodeLink(QByteArray::fromStdString(server.url("/eight.mp3")), extlib::linkKey(8)));
    auto twin = test::sampleRow(2, QStringLiteral("twin.mp3"));
    twin.md5Code = md5;
    catalogueOf({ row, twin });

    window.current = 8;
    window.buttonChecked = false;
    autoDownloadOn = true;
    QSignalSpy finished(queue.get(), &DownloadQueue::downloadFinished);
    QSignalSpy ended(queue.get(), &DownloadQueue::downloadEnded);
    queue->NextFileTimerTimer();
    ASSERT_EQ(current(), QStringLiteral("eight.mp3"));
    const auto manager = engine->TheTransmitManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, tunelix::test::kPatienceMs));
    // Read once the download has ended: meanwhile the manager thread moves the address
    // from the pending list to the started one, through a resolution in between.
    EXPECT_EQ(manager->addresses().pending().size() + manager->addresses().started().size(), 1);
    EXPECT_EQ(ended.at(0).at(1).value<transfer::DownloadOutcome>(), transfer::DownloadOutcome::Completed);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(1).toString(), md5);
    EXPECT_EQ(data->readRow(8)->fileState, 1);
    EXPECT_EQ(data->readRow(2)->fileState, 1); // every row with that MD5
    EXPECT_EQ(window.plays, 1);
    EXPECT_FALSE(autoDownloadOn.load()); // copied from the button
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/eight.mp3")).toStdString(), body);
}

TEST_F(QueueFixture, StopTransferReleasesTheManagerAndKeepsItsFiles)
{
    catalogueOf({ test::sampleRow(5, QStringLiteral("five.mp3")) });
    queue->StartNextDownload(QStringLiteral("5"));
    ASSERT_NE(engine->TheTransmitManager(), nullptr);
    QSignalSpy ended(queue.get(), &DownloadQueue::downloadEnded);
    queue->stopTransfer();
    EXPECT_EQ(engine->TheTransmitManager(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(ended.at(0).at(1).value<transfer::DownloadOutcome>(), transfer::DownloadOutcome::Stopped);
    EXPECT_TRUE(QFile::exists(folder.path(QStringLiteral("Ring/five.mp3.map"))));
}

TEST_F(QueueFixture, AFailedDownloadIsTriedAgainNoSoonerThanTheInactivityTimeOutWouldHaveEndedIt)
{
    int deadPort = 0;
    {
        test::RawHttpServer probe([](const test::RawRequest &, auto &) {});
        deadPort = probe.port();
    }
    auto row = test::sampleRow(6, QStringLiteral("six.mp3"));
    row.webLinks[0] = QString::fromLatin1(extlib::encodeLink(
        QByteArray("http://127.0.0.1:").append(QByteArray::number(deadPort)).append("/six.mp3"), extlib::linkKey(6)));
    catalogueOf({ row });
    window.current = 6;
    autoDownloadOn = true;
    QSignalSpy ended(queue.get(), &DownloadQueue::downloadEnded);
    QSignalSpy started(queue.get(), &DownloadQueue::downloadStarted);
    queue->NextFileTimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(ended.at(0).at(1).value<transfer::DownloadOutcome>(), transfer::DownloadOutcome::Failed);
    EXPECT_TRUE(queue->lastFailureReason().startsWith(QStringLiteral("mirror 127.0.0.1:%1: ").arg(deadPort)))
        << queue->lastFailureReason().toStdString();

    // The walk would find the same row again at once: it waits as a time-out would have.
    now += 59000;
    queue->NextFileTimerTimer();
    EXPECT_EQ(started.count(), 1);
    now += 2000;
    queue->NextFileTimerTimer();
    EXPECT_EQ(started.count(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, tunelix::test::kPatienceMs));
    // A choice of the user is not held back.
    queue->StartNextDownload(QStringLiteral("6"));
    EXPECT_EQ(started.count(), 3);
}

// Every mirror answering for good (403, 404, 410) ends the download as refused: the walk
// does not take that file up again, however long it waits, until the user asks for it.
// One mirror that might answer later (a 503) keeps it an ordinary failure.
TEST_F(QueueFixture, AFileEveryMirrorRefusesWaitsForTheUser)
{
    struct Case
    {
        std::vector<int> statuses; // one mirror each
        transfer::DownloadOutcome outcome;
    };
    const Case cases[] = {
        { { 404 }, transfer::DownloadOutcome::Refused },
        { { 403, 410 }, transfer::DownloadOutcome::Refused },
        { { 404, 503 }, transfer::DownloadOutcome::Failed },
        { { 429 }, transfer::DownloadOutcome::Failed },
    };
    // Each case adds a row below the earlier ones (their rows stay in the catalogue).
    qint32 id = 40;
    for (const Case &c : cases) {
        --id;
        SCOPED_TRACE(c.statuses.front());
        std::vector<std::unique_ptr<test::RawHttpServer>> mirrors;
        auto row = test::sampleRow(id, QStringLiteral("file%1.mp3").arg(id));
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            test::RawFileOptions answer;
            answer.status = c.statuses[i];
            mirrors.push_back(
                std::make_unique<test::RawHttpServer>([answer](const test::RawRequest &r, test::RawConnection &conn) {
                    test::RawHttpServer::serveFile(r, conn, std::string(1000, 'x'), answer);
                }));
            row.webLinks[i] = QString::fromLatin1(
                extlib::encodeLink(QByteArray::fromStdString(mirrors.back()->url("/f.mp3")), extlib::linkKey(id)));
        }
        catalogueOf({ row });
        window.current = id;
        autoDownloadOn = true;
        QSignalSpy ended(queue.get(), &DownloadQueue::downloadEnded);
        QSignalSpy started(queue.get(), &DownloadQueue::downloadStarted);
        queue->NextFileTimerTimer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, tunelix::test::kPatienceMs));
        EXPECT_EQ(ended.at(0).at(1).value<transfer::DownloadOutcome>(), c.outcome);

        now += 10 * 60'000; // long after any retry
        queue->NextFileTimerTimer();
        EXPECT_EQ(started.count(), c.outcome == transfer::DownloadOutcome::Refused ? 1 : 2);
        if (started.count() == 2) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, tunelix::test::kPatienceMs));
        }
        // The user asks again: it is tried.
        const int before = int(started.count());
        queue->StartNextDownload(QString::number(id));
        EXPECT_EQ(started.count(), before + 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == before + 1; }, tunelix::test::kPatienceMs));
        queue.reset();
        engine.reset();
        data.reset();
    }
}

// A map that cannot be laid out (a link where the new map would go) or whose work files
// cannot be opened (a link at the .data name) fails a download that is already current:
// the window hears of it once, as NoMap with the reason, and the walk takes the file up
// again no sooner than after any other failure, not at every tick of its timer.
TEST_F(QueueFixture, AMapThatCannotBeLaidOutIsShownOnceAndTriedAgainLater)
{
    struct Case
    {
        const char *link; // the work file that is a dangling symbolic link
        bool userSeesTheError; // thrown to StartNextDownload's caller
    };
    const Case cases[] = { { ".map", true }, { ".data", false } };
    qint32 id = 30;
    for (const Case &c : cases) {
        --id;
        SCOPED_TRACE(c.link);
        const QString name = QStringLiteral("linked%1.mp3").arg(id);
        const QString link = name + QLatin1String(c.link);
        ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("nowhere")), folder.path(QStringLiteral("Ring/") + link)));
        catalogueOf({ test::sampleRow(id, name) });
        window.current = id;
        autoDownloadOn = true;
        QSignalSpy ended(queue.get(), &DownloadQueue::downloadEnded);
        QSignalSpy started(queue.get(), &DownloadQueue::downloadStarted);
        queue->NextFileTimerTimer(); // swallows the error
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, tunelix::test::kPatienceMs));
        EXPECT_EQ(ended.at(0).at(0).toString(), name);
        EXPECT_EQ(ended.at(0).at(1).value<transfer::DownloadOutcome>(), transfer::DownloadOutcome::NoMap);
        EXPECT_TRUE(queue->lastFailureReason().contains(link + QStringLiteral(" is a symbolic link")))
            << queue->lastFailureReason().toStdString();
        EXPECT_EQ(started.count(), 1);

        // The next ticks of the timer leave it alone until the time-out would have passed.
        for (int tick = 0; tick < 10; ++tick) {
            now += 500;
            queue->NextFileTimerTimer();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(ended.count(), 1);
        now += 60000;
        queue->NextFileTimerTimer();
        EXPECT_EQ(started.count(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 2; }, tunelix::test::kPatienceMs));
        EXPECT_EQ(ended.at(1).at(1).value<transfer::DownloadOutcome>(), transfer::DownloadOutcome::NoMap);

        // The user's request is not held back, and the error reaches the caller.
        if (c.userSeesTheError)
            EXPECT_THROW(queue->StartNextDownload(QString::number(id)), UnsafePathError);
        else
            EXPECT_NO_THROW(queue->StartNextDownload(QString::number(id)));
        EXPECT_EQ(started.count(), 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 3; }, tunelix::test::kPatienceMs));
        EXPECT_TRUE(QFileInfo(folder.path(QStringLiteral("Ring/") + link)).isSymLink()); // never written through
        queue.reset();
        engine.reset();
        data.reset();
    }
}
