/*
 * Drives PlayControl over the song fixture's four rows and real ring files, checking what it shows
 * and signals for playable, missing, odd and unplayable names. A play repeats by reacting to the
 * player's reports. These arrive on the player's thread and take effect only when the GUI event
 * loop runs, so tests spin it with qWaitFor or processEvents. Player creation is also tried
 * against a mocked library, once with a failed callback registration and once with a version that
 * is too old.
 */
#include "client/song/PlayControl.h"

#include "SongFixture.h"
#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "playback/ZPlay.h"
#include "support/FakePlayerLibrary.h"
#include "support/Patience.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace tunelix;
using namespace tunelix::client;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

class PlayControlTest : public test::SongFixture
{
protected:
    // Records the last songStarted name and length, so tests can tell whether a song began and
    // what length it reported.
    void SetUp() override
    {
        SongFixture::SetUp();
        QObject::connect(&control, &client::PlayControl::songStarted, [this](const QString &name, quint32 lengthMs) {
            songName = name;
            songLengthMs = lengthMs;
        });
    }

    QString songName;
    // Starts at 1 rather than 0, so the 0 reported for the unplayable file shows up as a real
    // report.
    std::uint32_t songLengthMs = 1;
};

} // namespace

TEST_F(PlayControlTest, AFileRepeatsOnceForEachQueuedFileMessageAndFollowsTheCurrentRow)
{
    // The built-in library, with the messages it reports counted on their way.
    NiceMock<test::FakePlayerLibrary> library;
    // Every call goes on to the built-in silent library, while the queued-file reports are counted
    // in queuedFileBegan.
    library.forwardTo(playback::builtinPlayerLibrary(playback::OutputMode::Silent));
    ASSERT_TRUE(control.createPlayer(library));
    std::vector<QString> played;
    std::vector<int> messagesAtStart;
    QObject::connect(&control, &PlayControl::playStarted, [&](const QString &path) {
        played.push_back(path);
        // Takes how many queued-file reports had arrived when each play began; the expected 0, 1,
        // 2, 3 shows that the first start needs no report.
        messagesAtStart.push_back(library.queuedFileBegan.load());
        // Changing the row at the second start means the third start must read the current row, so
        // it plays Second instead of First again.
        if (played.size() == 2)
            data.qry1()->setCurrentIndex(1); // the user moves to "Second" while "First" repeats
    });

    data.qry1()->setCurrentIndex(0);
    control.PlayCurrentFile();
    EXPECT_TRUE(context.PlayingNow);
    EXPECT_EQ(playLabel, QStringLiteral("Playing: First"));
    EXPECT_EQ(statusLabel, QStringLiteral("First"));
    EXPECT_EQ(songName, QStringLiteral("First"));
    // First's file is written as 0.5 s, so the reported length is 500 ms.
    EXPECT_EQ(songLengthMs, 500u);

    // Four starts need First to end twice and Second once; the wait runs the event loop that
    // delivers the player's reports.
    ASSERT_TRUE(QTest::qWaitFor([&] { return played.size() >= 4; }, tunelix::test::kPatienceMs));
    control.StopPlaying();
    EXPECT_EQ(played[0], ringPath("[Tunelix]First.mp3"));
    EXPECT_EQ(played[1], ringPath("[Tunelix]First.mp3"));
    EXPECT_EQ(played[2], ringPath("Second.mp3"));
    EXPECT_EQ(played[3], ringPath("Second.mp3"));
    // Each repetition follows exactly one report that the queued copy began.
    EXPECT_EQ(messagesAtStart, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_FALSE(context.PlayingNow);
    EXPECT_EQ(statusLabel, QString());
    EXPECT_EQ(playLabel, QStringLiteral("Playing: Second")); // left as it was
    control.freePlayer(); // before the library goes
}

TEST_F(PlayControlTest, AMissingFileSwitchesAutomaticDownloadOnOnceAndStops)
{
    ASSERT_TRUE(control.createPlayer());
    data.qry1()->setCurrentIndex(2); // Missing.mp3
    control.PlayCurrentFile();
    // One check of the auto-download button, whose handler in the fixture sets AutoDownloadOn.
    EXPECT_EQ(buttonChecks, 1);
    EXPECT_TRUE(context.AutoDownloadOn);
    EXPECT_FALSE(context.PlayingNow);
    EXPECT_EQ(statusLabel, QString());
    EXPECT_EQ(playLabel, QStringLiteral("Play")); // untouched
    // A null name means songStarted never fired, not that it fired with an empty name.
    EXPECT_TRUE(songName.isNull());

    control.PlayCurrentFile();
    EXPECT_EQ(buttonChecks, 1); // already checked
    EXPECT_FALSE(context.PlayingNow);
}

// Rewrites the catalogue with three names: one that climbs out of the ring folder, one that is a
// folder and an empty one. Each must count as missing.
TEST_F(PlayControlTest, NamesThatAreNotPlainFilesCountAsMissing)
{
    ASSERT_TRUE(control.createPlayer());
    test::writeCatalogue(folder.folder().catalogueDatabase(),
        { test::sampleRow(10, QStringLiteral("../local.mdb")), test::sampleRow(11, QStringLiteral("sub")),
            test::sampleRow(12, QString()) });
    // Creates "sub", so the second row names an existing folder rather than nothing at all.
    QDir().mkpath(ringPath("sub"));
    // Reopens the view so it shows the three new rows instead of the fixture's four.
    data.openView(catalogue::TTxDataModule::allRowsStatement());
    for (int row = 0; row < 3; ++row) {
        data.qry1()->setCurrentIndex(row);
        // Set before each play, so the check below proves that PlayCurrentFile cleared it.
        context.PlayingNow = true;
        control.PlayCurrentFile();
        EXPECT_FALSE(context.PlayingNow) << data.qry1()->current()->fileName.toStdString();
        EXPECT_TRUE(songName.isNull()) << "nothing played";
    }
    // Only the first missing row checks the button; the later ones find it already checked.
    EXPECT_EQ(buttonChecks, 1);
}

TEST_F(PlayControlTest, AnEmptyViewCountsAsMissing)
{
    ASSERT_TRUE(control.createPlayer());
    // A filter that matches no row leaves the view with no current row.
    data.qry1()->setFilterText(QStringLiteral("no such name"));
    data.qry1()->setFiltered(true);
    ASSERT_EQ(data.qry1()->current(), nullptr);
    control.PlayCurrentFile();
    EXPECT_EQ(buttonChecks, 1);
    EXPECT_FALSE(context.PlayingNow);
}

TEST_F(PlayControlTest, AFileThatIsNotAnMp3ShowsItsNameAndTheNextPlayWorks)
{
    ASSERT_TRUE(control.createPlayer());
    QSignalSpy started(&control, &PlayControl::playStarted);
    data.qry1()->setCurrentIndex(3); // the bad file
    control.PlayCurrentFile();
    EXPECT_EQ(playLabel, QStringLiteral("Playing: Bad"));
    EXPECT_EQ(songName, QStringLiteral("Bad"));
    // The unplayable file still reports a start with length 0, so its name is shown as playing.
    EXPECT_EQ(songLengthMs, 0u);
    EXPECT_TRUE(context.PlayingNow);

    data.qry1()->setCurrentIndex(0);
    control.PlayCurrentFile();
    EXPECT_EQ(songName, QStringLiteral("First"));
    // It plays and repeats.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 3; }, tunelix::test::kPatienceMs));
    // Index 2 is the third start and holds First's ring path, so the earlier failed play left the
    // player usable.
    EXPECT_EQ(started.at(2).at(0).toString(), ringPath("[Tunelix]First.mp3"));
}

TEST_F(PlayControlTest, ALateReportOfAReplacedPlayDoesNothing)
{
    ASSERT_TRUE(control.createPlayer());
    QSignalSpy started(&control, &PlayControl::playStarted);
    data.qry1()->setCurrentIndex(0);
    control.PlayCurrentFile();
    // A report of this play is on its way from the player's thread ...
    std::thread([&] { PlayControl::PlayerCallback(nullptr, &control, 256, 0, 0); }).join();
    // ... when the user starts another row.
    data.qry1()->setCurrentIndex(1);
    // Replaces the play while the earlier report is still queued; the start of Second makes the
    // count 2.
    control.PlayCurrentFile();
    ASSERT_EQ(started.count(), 2);
    // Delivers the queued report; it belonged to the replaced play, so no start follows.
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 2);

    // A report of the current play does restart it; other messages and reports while
    // nothing is wanted do not.
    std::thread([&] { PlayControl::PlayerCallback(nullptr, &control, 128, 0, 0); }).join();
    // A callback with 128 is a different message and causes no restart.
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 2);
    std::thread([&] { PlayControl::PlayerCallback(nullptr, &control, 256, 0, 0); }).join();
    QCoreApplication::processEvents();
    // A callback with 256 for the current play restarts it, giving a third start.
    EXPECT_EQ(started.count(), 3);
    // After stopping, the same report finds nothing wanted and is ignored.
    control.StopPlaying();
    std::thread([&] { PlayControl::PlayerCallback(nullptr, &control, 256, 0, 0); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 3);
}

TEST_F(PlayControlTest, AFailedCallbackRegistrationReportsThePlayersError)
{
    NiceMock<test::FakePlayerLibrary> library;
    // The mock hands out handle 7, reports version 200, which is accepted, and fails callback
    // registration by returning 0.
    ON_CALL(library, CreateZPlay()).WillByDefault(Return(7));
    ON_CALL(library, GetVersion(_)).WillByDefault(Return(200));
    ON_CALL(library, SetCallbackFunc(7, _, 416, _)).WillByDefault(Return(0));
    ON_CALL(library, GetError(7)).WillByDefault(Return("callbacks are not available"));
    EXPECT_FALSE(control.createPlayer(library));
    // The player's own error text reaches the fatal-error display unchanged.
    EXPECT_EQ(fatalErrorShown, QStringLiteral("callbacks are not available"));
    // Frees whatever was made before the local mock is destroyed.
    control.freePlayer();
}

TEST_F(PlayControlTest, AnOldPlayerIsRefusedWithItsMessage)
{
    NiceMock<test::FakePlayerLibrary> library;
    ON_CALL(library, CreateZPlay()).WillByDefault(Return(7));
    // Version 189 is below the 1.90 that the error message asks for.
    ON_CALL(library, GetVersion(_)).WillByDefault(Return(189));
    // The handle made before the version check must be destroyed exactly once.
    EXPECT_CALL(library, DestroyZPlay(7)).Times(1);
    try {
        control.createPlayer(library);
        FAIL() << "an old player was accepted";
    } catch (const playback::ZPlayError &e) {
        EXPECT_STREQ(e.what(), "Need libZPlay.dll version 1.90 and above.");
    }
    // A refused player is never stored in the context.
    EXPECT_EQ(context.ThePlayer, nullptr);
    // Without a player nothing plays, and nothing breaks.
    data.qry1()->setCurrentIndex(0);
    control.PlayCurrentFile();
    EXPECT_FALSE(context.PlayingNow);
}

TEST_F(PlayControlTest, APlayRequestedFromAnotherThreadRunsOnTheGuiThread)
{
    ASSERT_TRUE(control.createPlayer());
    data.qry1()->setCurrentIndex(0);
    std::thread::id ranOn;
    QObject::connect(&control, &PlayControl::playStarted, [&] { ranOn = std::this_thread::get_id(); });
    // The request is made and the thread joined before the GUI thread's event loop has run.
    std::thread([&] { control.requestPlayCurrentFile(); }).join();
    EXPECT_EQ(ranOn, std::thread::id()); // not yet: it waits for the GUI thread's event loop
    // qWaitFor runs the event loop, which carries out the queued play.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranOn != std::thread::id(); }, tunelix::test::kPatienceMs));
    // The play ran on the test's own thread, which is the GUI thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(context.PlayingNow);
}
