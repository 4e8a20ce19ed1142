/*
 * Drives the main window (TmainFrm) end to end over a small temporary catalogue. Playback,
 * downloads, program start, URL opening and quitting are replaced by recorders, so each test reads
 * what the window asked for from log, started, opened and quits. The MainWindow fixture writes
 * five rows, builds the window and runs FormCreate. Parameterised subclasses reuse it for toolbar
 * items, the Stop item and searches, and MarkerPictures adds four rows to paint marker cells.
 * BadCatalogue stands apart: it builds its own window over a missing or broken catalogue file and
 * checks that exactly one error is reported.
 */
#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "client/CatalogueGrids.h"
#include "client/ClientContext.h"
#include "client/MainFrm.h"
#include "client/MainFrmTray.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "skin/CheckPictureButton.h"
#include "skin/ErrorBox.h"
#include "skin/FixedRowGrid.h"
#include "skin/PictureButton.h"
#include "skin/PictureColumnDelegate.h"
#include "skin/PictureToolBar.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "support/WindowStandIns.h"
#include "update/MergePass.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace tunelix;
using namespace tunelix::catalogue;
using tunelix::client::TmainFrm;

namespace {

// The main window over a small catalogue, with playback and downloads stood in by
// recorders. The stand-in playback keeps the contract the window relies on
// (test::StandInPlayer): PlayCurrentFile sets PlayingNow; a missing file checks the
// auto-download button (if unchecked) and then runs StopPlaying, which clears PlayingNow.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Error messages are collected instead of shown, so a test can assert that none appeared.
        // The lambda captures this fixture, which is why TearDown destroys the window before
        // restoring the earlier handler.
        m_previousErrors = skin::setErrorHandler([this](QWidget *, const QString &m) { errors << m; });
        std::vector<CatalogueRow> rows;
        const char *names[] = { "Sunrise.mp3", "Don't Stop.mp3", "[Tunelix]Sunset.mp3", "Rain.mp3", "100%_mix.mp3" };
        // Names go to ids 10 to 14 in order. Even positions are marked new, so 10, 12 and 14 form
        // the new book, which the new-rows view later shows as 14, 12, 10. The apostrophe,
        // brackets, percent sign and underscore feed the search cases.
        for (int i = 0; i < 5; ++i) {
            CatalogueRow row = test::sampleRow(10 + i, QString::fromUtf8(names[i]));
            row.isNew = (i % 2 == 0) ? 1 : 0;
            rows.push_back(row);
        }
        // The catalogue file must exist before makeWindow, because FormCreate opens the view over
        // it.
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
        makeWindow();
    }

    void TearDown() override
    {
        // Resetting frm first means anything the window reports while closing still reaches this
        // fixture's handler, not the restored one.
        frm.reset();
        skin::setErrorHandler(m_previousErrors);
    }

    void makeWindow()
    {
        // The window keeps references to context, data, playback and downloads. Those members are
        // declared before frm, so they are built before it and destroyed after it.
        frm = std::make_unique<TmainFrm>(context, data, playback, downloads);
        // These three hooks only count or record, so no test quits the process, starts a program
        // or opens a URL.
        frm->quitApplication = [this] { ++quits; };
        frm->startProgram = [this](const QString &p) { started << p; };
        frm->openUrl = [this](const QUrl &u) { opened << u; };
        // Each callback appends a fixed entry to log, so tests can compare the exact order of
        // calls or count one kind with count().
        playback.onPlayCurrentFile = [this] { log << QStringLiteral("PlayCurrentFile"); };
        playback.onStopPlaying = [this] { log << QStringLiteral("StopPlaying"); };
        downloads.onReleaseTransmitManager = [this] { log << QStringLiteral("releaseTransmitManager"); };
        // The entry carries the row's FileID, so a download of the third row reads
        // "StartNextDownload 12".
        downloads.onStartNextDownload = [this](const QString &id) { log << QStringLiteral("StartNextDownload ") + id; };
        // Tests expect the window to be disabled after this returns true. Setting the callback to
        // nullptr leaves the window enabled instead.
        playback.onShowSongInfo = [this] {
            log << QStringLiteral("showSongInfo");
            return true;
        };
        // FormCreate runs after every callback is in place, so whatever it asks of playback or
        // downloads during set-up is already recorded.
        frm->FormCreate();
    }

    // A row counts as present when a file of its name lies in the ring folder. The tests depend
    // only on that file existing.
    void putInRing(const QString &fileName) { folder.writeFile(QStringLiteral("Ring/") + fileName, "mp3"); }

    // Reads the rows through qry1 in their current order, so the result reflects both the view's
    // sort and any search filter, for example 14, 13, 12, 11, 10 at start.
    std::vector<qint32> visibleIds()
    {
        std::vector<qint32> ids;
        for (int i = 0; i < data.qry1()->recordCount(); ++i)
            ids.push_back(data.qry1()->rowAt(i).fileId);
        return ids;
    }

    // Fills the edit and then calls the search action directly, as the search button would, so the
    // filter is applied before the next line runs.
    void search(const QString &text)
    {
        frm->searchEdit()->setText(text);
        frm->FindFileExecute(frm->searchButton());
    }

    // Counts exact entries only, so a bare "StartNextDownload" matches nothing; the empty-view
    // test uses filter() for a prefix match.
    int count(const QString &entry) const { return static_cast<int>(log.count(entry)); }

    // The window's one control that a screen reader calls `name`.
    QWidget *control(const char *name) const
    {
        // Both checks are non-fatal: with no match this returns nullptr, and with two matches it
        // returns the later one after recording the failure.
        QWidget *found = nullptr;
        for (QWidget *w : frm->findChildren<QWidget *>()) {
            if (w->accessibleName() == QString::fromUtf8(name)) {
                EXPECT_EQ(found, nullptr) << "two controls are called " << name;
                found = w;
            }
        }
        EXPECT_NE(found, nullptr) << "no control is called " << name;
        return found;
    }

    // Declared first because the context and the data module take their paths from it, and members
    // are built in declaration order.
    test::TempProgramFolder folder;
    // RingFolder, PlayingNow and AutoDownloadOn on this context are the flags the tests read back
    // and sometimes set by hand.
    client::ClientContext context { folder.folder(), {}, playback::OutputMode::Silent };
    TTxDataModule data { folder.folder().catalogueDatabase() };
    // Keeps the PlayingNow contract described above the fixture, so tests can reason about which
    // toggles play.
    test::StandInPlayer playback { context, data };
    test::StandInDownloads downloads;
    // Declared after every object the window refers to, so it is destroyed first when the fixture
    // is.
    std::unique_ptr<TmainFrm> frm;
    QStringList log;
    QStringList errors;
    QStringList started;
    QList<QUrl> opened;
    // Counts calls to quitApplication; close tests expect one per close command.
    int quits = 0;

private:
    // Holds the handler that was active before SetUp, put back in TearDown.
    skin::ErrorHandler m_previousErrors;
};

TEST_F(MainWindow, SetUpMakesTheRingFolderAndOpensTheViewNewestFirst)
{
    // The set-up creates the ring folder as a directory under the temporary program folder.
    EXPECT_EQ(context.RingFolder, folder.folder().ringFolder());
    EXPECT_TRUE(QFileInfo(context.RingFolder).isDir());
    EXPECT_FALSE(context.PlayingNow);
    EXPECT_FALSE(context.AutoDownloadOn);
    // Newest first: the highest FileID, 14, heads the view.
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 14, 13, 12, 11, 10 }));
    EXPECT_EQ(frm->toolBar()->selectedIndex(), 0);
    EXPECT_FALSE(frm->autoDownloadButton()->isChecked());
}

TEST_F(MainWindow, AFailedPlayerRegistrationEndsTheSetUp)
{
    // The view is closed first, so isOpen afterwards shows that the repeated FormCreate did not
    // reopen it.
    data.qry1()->close();
    // A failed player registration must stop the set-up before the transfer engine is created and
    // before the view is opened.
    playback.onCreatePlayer = [](client::PlaybackView &) { return false; };
    bool engineCreated = false;
    downloads.onCreateTransferEngine = [&](client::DownloadView &) { engineCreated = true; };
    frm->FormCreate();
    EXPECT_FALSE(data.qry1()->isOpen());
    EXPECT_FALSE(engineCreated);
}

// ---- toolbar -----------------------------------------------------------------------

struct ItemCase
{
    // Item already selected, set quietly through setSelectedIndex.
    int from;
    // Item the user then picks with selectItem.
    int to;
    // How often showSongInfo and PlayCurrentFile each run.
    int playOrFetchRuns;
};

class ToolbarItem : public MainWindow, public ::testing::WithParamInterface<ItemCase>
{
};

// Choosing item 1 while it is already selected runs play-or-fetch once. Arriving from item 0 or
// item 3 runs it twice: once from the item handler and once from the change of selection.
TEST_P(ToolbarItem, PlayOrFetchRunsOnceWhenSelectedAndTwiceFromAnotherItem)
{
    frm->toolBar()->setSelectedIndex(GetParam().from);
    frm->toolBar()->selectItem(GetParam().to);
    EXPECT_EQ(count(QStringLiteral("showSongInfo")), GetParam().playOrFetchRuns);
    EXPECT_EQ(count(QStringLiteral("PlayCurrentFile")), GetParam().playOrFetchRuns);
    // The song window disabled the main window, so it stays disabled after the pick.
    EXPECT_FALSE(frm->isEnabled()); // until the song window closes
}

// Case { 1, 1, 1 } is a re-selection; the other two are real changes.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolbarItem, ::testing::Values(ItemCase { 1, 1, 1 }, ItemCase { 0, 1, 2 }, ItemCase { 3, 1, 2 }));

class ToolbarStop : public MainWindow, public ::testing::WithParamInterface<bool>
{
};

// Stop switches automatic download off and stops, whether the current row's file is
// there or missing: switching off neither plays nor lets a missing file switch it on again.
TEST_P(ToolbarStop, SwitchesAutoDownloadOffAndStopsWithoutPlaying)
{
    // True places row 14's file in the ring folder before Stop is chosen; false leaves it missing.
    const bool filePresent = GetParam();
    frm->autoDownloadButton()->setChecked(true);
    ASSERT_TRUE(context.AutoDownloadOn);
    ASSERT_FALSE(context.PlayingNow);
    if (filePresent)
        putInRing(QStringLiteral("100%_mix.mp3")); // the current row, FileID 14
    // Clears what the switch-on recorded, so only the Stop pick is counted below.
    log.clear();

    // Starting from item 3 makes the pick of item 0 a real change of selection.
    frm->toolBar()->setSelectedIndex(3);
    frm->toolBar()->selectItem(0);

    EXPECT_FALSE(frm->autoDownloadButton()->isChecked());
    EXPECT_FALSE(context.AutoDownloadOn);
    // Switching off also stops the timer that fetches the next file.
    EXPECT_FALSE(frm->nextFileTimerRunning());
    EXPECT_FALSE(context.PlayingNow);
    EXPECT_EQ(count(QStringLiteral("PlayCurrentFile")), 0);
    // Stop from another item stops twice (item handler, then the change).
    EXPECT_EQ(count(QStringLiteral("StopPlaying")), 2);
}

// Runs the test with the file missing and with it present.
INSTANTIATE_TEST_SUITE_P(Table, ToolbarStop, ::testing::Bool());

// Switching on while nothing plays plays the current row (a missing one then stays
// switched on); switching off again does nothing but switch off.
TEST_F(MainWindow, AutoDownloadSwitchedOnPlaysAndSwitchedOffOnlySwitchesOff)
{
    // The first pass has row 14 missing and the second has it present; the file written in the
    // second pass stays for the rest of the test.
    for (const bool filePresent : { false, true }) {
        if (filePresent)
            putInRing(QStringLiteral("100%_mix.mp3"));
        // Cleared so that the switch-on below finds nothing playing and therefore plays.
        context.PlayingNow = false;
        log.clear();
        frm->autoDownloadButton()->setChecked(true);
        EXPECT_EQ(count(QStringLiteral("PlayCurrentFile")), 1) << filePresent;
        EXPECT_TRUE(context.AutoDownloadOn) << filePresent;
        context.PlayingNow = false; // stopped meanwhile
        log.clear();
        frm->autoDownloadButton()->setChecked(false);
        // Switching off must record nothing at all; on failure, the message lists what was
        // recorded.
        EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(frm->autoDownloadButton()->isChecked()) << filePresent;
        EXPECT_FALSE(context.AutoDownloadOn) << filePresent;
        EXPECT_FALSE(frm->nextFileTimerRunning()) << filePresent;
    }
}

// A client at rest (nothing playing, nothing downloading, automatic download off) has
// no timer running: nothing wakes the processor.
TEST_F(MainWindow, NoTimerRunsAtRest)
{
    // Collects every timer owned by the window, however deeply it is nested.
    const QList<QTimer *> timers = frm->findChildren<QTimer *>();
    // Guards against the loop passing because no timer exists.
    ASSERT_FALSE(timers.isEmpty());
    for (const QTimer *timer : timers)
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString() << " every " << timer->interval() << " ms";
    // Nor a blinking caret: the list, not the search edit, has the keyboard at start.
    EXPECT_EQ(frm->focusWidget(), frm->grids().list());
    // Automatic download on and off again (while playing, so that the toggle does not
    // fetch): the timer follows it.
    context.PlayingNow = true;
    // PlayingNow is set first so that switching on does not play, leaving only the timer's own
    // start and stop to check.
    frm->autoDownloadButton()->setChecked(true);
    frm->autoDownloadButton()->setChecked(false);
    context.PlayingNow = false;
    for (const QTimer *timer : timers)
        EXPECT_FALSE(timer->isActive()) << timer->interval() << " ms";
}

TEST_F(MainWindow, AutoDownloadToggleFollowsTheButtonWhilePlaying)
{
    // With something playing, switching on starts the next-file timer instead of playing the
    // current row.
    context.PlayingNow = true;
    frm->autoDownloadButton()->setChecked(true);
    EXPECT_TRUE(context.AutoDownloadOn);
    EXPECT_TRUE(frm->nextFileTimerRunning());
    frm->autoDownloadButton()->setChecked(false);
    EXPECT_FALSE(context.AutoDownloadOn);
    EXPECT_FALSE(frm->nextFileTimerRunning());
    // Neither toggle plays while something is already playing.
    EXPECT_EQ(count(QStringLiteral("PlayCurrentFile")), 0);
}

// ---- play or fetch -------------------------------------------------------------------

TEST_F(MainWindow, DoubleClickOnAMissingFileReplacesTheDownloadFromThatRow)
{
    // Row index 2 is FileID 12 in the newest-first view, and its file is not in the ring folder.
    data.qry1()->setCurrentIndex(2); // FileID 12
    // Play first fails on the missing file, which checks automatic download and stops. The window
    // then releases the transfer manager and starts a download of that row before the song window
    // opens.
    frm->wwDBGrid1DblClick(frm->grids().list());
    // The nested toggle finds PlayingNow set and does not play again.
    EXPECT_EQ(log,
        (QStringList { QStringLiteral("PlayCurrentFile"), QStringLiteral("StopPlaying"),
            QStringLiteral("releaseTransmitManager"), QStringLiteral("StartNextDownload 12"),
            QStringLiteral("showSongInfo") }));
    // The missing file switched automatic download on, and it stays on after the stop.
    EXPECT_TRUE(frm->autoDownloadButton()->isChecked());
    EXPECT_TRUE(context.AutoDownloadOn);
    EXPECT_FALSE(frm->isEnabled());
}

TEST_F(MainWindow, DoubleClickOnAPresentFilePlaysAndLeavesTheDownloadAlone)
{
    // With the file present, play succeeds, so no stop, release or download appears in the log.
    putInRing(QStringLiteral("[Tunelix]Sunset.mp3"));
    data.qry1()->setCurrentIndex(2);
    // A double-click on the download-marks grid acts like one on the list.
    frm->wwDBGrid1DblClick(frm->grids().downloadMarks());
    EXPECT_EQ(log, (QStringList { QStringLiteral("PlayCurrentFile"), QStringLiteral("showSongInfo") }));
    EXPECT_TRUE(context.PlayingNow);
    EXPECT_FALSE(frm->autoDownloadButton()->isChecked());
    EXPECT_FALSE(frm->isEnabled());
}

TEST_F(MainWindow, WithoutASongWindowPlayOrFetchLeavesTheWindowEnabled)
{
    // No song window callback, so nothing disables the window.
    playback.onShowSongInfo = nullptr;
    frm->wwDBGrid1DblClick(frm->grids().list());
    EXPECT_TRUE(frm->isEnabled());
}

TEST_F(MainWindow, PlayOrFetchOnAnEmptyViewStartsNoDownloadButShowsTheSongWindow)
{
    // No row matches, so the view has no current row.
    search(QStringLiteral("no such ringtone"));
    ASSERT_EQ(data.qry1()->recordCount(), 0);
    frm->wwDBGrid1DblClick(frm->grids().list());
    // Row 14 would be current without the filter; no download of it, or of any other row, starts.
    EXPECT_EQ(count(QStringLiteral("StartNextDownload 14")), 0);
    EXPECT_TRUE(log.filter(QStringLiteral("StartNextDownload")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("showSongInfo")), 1);
    // As with a missing file, the failed play still switches automatic download on.
    EXPECT_TRUE(context.AutoDownloadOn);
    EXPECT_FALSE(frm->isEnabled());
}

// ---- views and search ------------------------------------------------------------------

TEST_F(MainWindow, ViewChangesKeepTheSearchFilter)
{
    // A case-insensitive match on "sun" finds Sunrise (10) and [Tunelix]Sunset (12).
    search(QStringLiteral("sun"));
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 12, 10 }));
    frm->toolBar()->selectItem(2); // newest book: 14, 12, 10
    EXPECT_TRUE(data.qry1()->isFiltered());
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 12, 10 }));
    // Choosing item 2 swaps in the new-rows statement but reapplies the same filter.
    EXPECT_EQ(data.qry1()->commandText(), TTxDataModule::newRowsStatement());
    frm->toolBar()->selectItem(3);
    EXPECT_EQ(data.qry1()->commandText(), TTxDataModule::allRowsStatement());
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 12, 10 }));
    // A blank search switches the filter off, and all five rows return.
    search(QStringLiteral("  "));
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 14, 13, 12, 11, 10 }));
}

TEST_F(MainWindow, SelectingStopOrPlayLeavesTheViewStatementAlone)
{
    // Item 2 sets the new-rows statement. Stop (0) and play (1) that follow must not replace it.
    frm->toolBar()->selectItem(2);
    frm->toolBar()->selectItem(0);
    EXPECT_EQ(data.qry1()->commandText(), TTxDataModule::newRowsStatement());
    frm->toolBar()->selectItem(1);
    EXPECT_EQ(data.qry1()->commandText(), TTxDataModule::newRowsStatement());
}

TEST_F(MainWindow, ASearchForBlanksSwitchesTheFilterOffAndKeepsItsText)
{
    search(QStringLiteral("rain"));
    ASSERT_TRUE(data.qry1()->isFiltered());
    // Only blanks and a tab: the filter is turned off, but its last text is kept.
    search(QStringLiteral(" \t "));
    EXPECT_FALSE(data.qry1()->isFiltered());
    EXPECT_EQ(data.qry1()->filterText(), QStringLiteral("rain"));
    // All five rows are visible again once the filter is off.
    EXPECT_EQ(data.qry1()->recordCount(), 5);
}

struct SearchCase
{
    const char *text;
    std::vector<qint32> ids;
};

class Search : public MainWindow, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(Search, FindsWhatTheTextSays)
{
    // Each case's text goes through the same path as a click on the search button.
    search(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(visibleIds(), GetParam().ids);
    // No case may raise an error, including texts with a quote, brackets or a percent sign.
    EXPECT_TRUE(errors.isEmpty());
}

// Surrounding blanks are trimmed. The percent sign and the underscore match only the one name
// containing them, so neither acts as a wildcard, and the brackets match literally without regard
// to case.
INSTANTIATE_TEST_SUITE_P(Table, Search,
    ::testing::Values(SearchCase { "  Don't  ", { 11 } }, SearchCase { "%", { 14 } }, SearchCase { "_", { 14 } },
        SearchCase { "mp3", { 14, 13, 12, 11, 10 } }, // the stored name, not the shown one
        SearchCase { "[tunelix]", { 12 } }, SearchCase { "zzz", {} }));

TEST_F(MainWindow, CtrlFGoesToTheSearchEditAndEnterThereSearches)
{
    // Key events need an active window for focus to move as the user would see it.
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    // Ctrl+F is sent to the list, which holds focus at start, and moves focus to the search edit.
    QTest::keyClick(frm->grids().list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), frm->searchEdit());
    QTest::keyClicks(frm->searchEdit(), QStringLiteral("rain"));
    // Return in the edit runs the search; "rain" leaves only FileID 13.
    QTest::keyClick(frm->searchEdit(), Qt::Key_Return);
    EXPECT_TRUE(data.qry1()->isFiltered());
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 13 }));
}

// The list's keys: Enter plays (or fetches) the selected row, Space pauses and resumes,
// Home and End go to the first and last row.
TEST_F(MainWindow, TheListsKeysPlayPauseAndGoToTheEnds)
{
    // Counts pause-or-resume requests, which Space triggers.
    int pauses = 0;
    playback.onPauseOrResume = [&] { ++pauses; };
    frm->show();
    // Exposed is enough here, because keys go straight to the list widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    QTest::keyClick(frm->grids().list(), Qt::Key_End);
    // End moves to the last index, 4 with five rows.
    EXPECT_EQ(data.qry1()->currentIndex(), data.qry1()->recordCount() - 1);
    QTest::keyClick(frm->grids().list(), Qt::Key_Home);
    EXPECT_EQ(data.qry1()->currentIndex(), 0);
    QTest::keyClick(frm->grids().list(), Qt::Key_Down);
    EXPECT_EQ(data.qry1()->currentIndex(), 1);
    log.clear();
    // Row 1 is FileID 13, whose file is missing, so Return plays, starts that download and opens
    // the song window.
    QTest::keyClick(frm->grids().list(), Qt::Key_Return);
    EXPECT_EQ(count(QStringLiteral("PlayCurrentFile")), 1);
    EXPECT_EQ(count(QStringLiteral("StartNextDownload 13")), 1); // row 1, FileID 13, is missing
    EXPECT_EQ(count(QStringLiteral("showSongInfo")), 1);
    // The song window left the main window disabled; it is re-enabled so that the Space presses
    // below reach the list.
    frm->setEnabled(true);
    QTest::keyClick(frm->grids().list(), Qt::Key_Space);
    QTest::keyClick(frm->grids().list(), Qt::Key_Space);
    // Two presses give two requests: one pauses and one resumes.
    EXPECT_EQ(pauses, 2);
}

// Tab goes round every control in a sensible order and leaves the list (the toolbar's
// items are one stop, its selected item, as a group of radio buttons is); every control
// has a name a screen reader can say, and the buttons have tool tips.
TEST_F(MainWindow, TabReachesEveryControlInOrderAndEachHasAName)
{
    // Tab order only works while the window is active.
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    // The toolbar counts as a single stop, its selected item, and the last control's Tab wraps
    // back to the first one.
    const QList<QWidget *> expected { frm->toolBar()->itemWidget(0), frm->grids().list(), frm->searchEdit(),
        frm->searchButton(), control("打开文件夹"), frm->autoDownloadButton(), control("关于"), control("最小化"),
        control("退出") };
    // Tab reason, so the start matches how a user arrives at the toolbar.
    frm->toolBar()->itemWidget(0)->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QWidget *now = QApplication::focusWidget();
        // A fatal check, because after a wrong stop every later comparison would be meaningless.
        ASSERT_EQ(now, expected[i]) << "stop " << i << " is "
                                    << (now ? now->accessibleName().toStdString() : std::string("nothing"));
        EXPECT_FALSE(now->accessibleName().isEmpty()) << "stop " << i;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    // After the last stop, one more Tab returns to the first.
    EXPECT_EQ(QApplication::focusWidget(), expected.first()) << "Tab does not go round";
    // The buttons need tool tips as well as accessible names.
    for (QWidget *button :
        { control("退出"), control("最小化"), control("关于"), static_cast<QWidget *>(frm->searchButton()),
            control("打开文件夹"), static_cast<QWidget *>(frm->autoDownloadButton()) })
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->accessibleName().toStdString();
}

// Switching the view and automatic download by keyboard: Space on a toolbar item
// selects it, Space on the automatic-download button toggles it.
TEST_F(MainWindow, TheToolbarAndTheToggleAnswerTheKeyboard)
{
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    // Item 2 is focused without being selected, so the Space press alone does the selecting.
    frm->toolBar()->itemWidget(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(frm->toolBar()->itemWidget(2), Qt::Key_Space);
    EXPECT_EQ(frm->toolBar()->selectedIndex(), 2);
    // The new book is 14, 12, 10, as written in SetUp.
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 14, 12, 10 })); // the newest book
    // The arrow keys move through the items, selecting each (the toolbar's radio group).
    QTest::keyClick(frm->toolBar()->itemWidget(2), Qt::Key_Right);
    EXPECT_EQ(frm->toolBar()->selectedIndex(), 3);
    EXPECT_EQ(QApplication::focusWidget(), frm->toolBar()->itemWidget(3));
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 14, 13, 12, 11, 10 })); // all rows
    // Tab reaches the item now selected.
    frm->toolBar()->itemWidget(3)->clearFocus();
    control("退出")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control("退出"), Qt::Key_Tab);
    // The wrap lands on the selected item 3, not on item 0.
    EXPECT_EQ(QApplication::focusWidget(), frm->toolBar()->itemWidget(3));
    context.PlayingNow = true; // so that switching on does not play
    frm->autoDownloadButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(frm->autoDownloadButton(), Qt::Key_Space);
    EXPECT_TRUE(frm->autoDownloadButton()->isChecked());
    // Return toggles the button as Space does, switching it off again.
    QTest::keyClick(frm->autoDownloadButton(), Qt::Key_Return);
    EXPECT_FALSE(frm->autoDownloadButton()->isChecked());
}

// ---- refresh and the current row ---------------------------------------------------------

TEST_F(MainWindow, RefreshKeepsTheOrdinalRowAndTheFilter)
{
    // Row index 3 is FileID 11 before the refresh.
    data.qry1()->setCurrentIndex(3); // FileID 11
    // Two rows arrive above: the fourth row is now another one.
    test::writeCatalogue(folder.folder().catalogueDatabase(),
        { test::sampleRow(20, QStringLiteral("New A.mp3")), test::sampleRow(21, QStringLiteral("New B.mp3")) });
    // Refresh keeps the ordinal position, not the record. Rows 21 and 20 now lead, so the fourth
    // row (recNo 4, index 3) is FileID 13.
    frm->RefreshCatalogue();
    EXPECT_EQ(data.qry1()->recNo(), 4);
    EXPECT_EQ(data.qry1()->current()->fileId, 13);
    // The grids' selection follows the view to the same index.
    EXPECT_EQ(frm->grids().selection()->currentIndex().row(), 3);
    // The list must not be left with updates switched off after the refresh.
    EXPECT_TRUE(frm->grids().list()->updatesEnabled());

    // "new" matches New A and New B only, and a further refresh keeps that filter.
    search(QStringLiteral("new"));
    frm->RefreshCatalogue();
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 21, 20 }));
}

TEST_F(MainWindow, RowsTheUpdaterMergesShowWhenItCommitsWithoutARefreshOfItsOwn)
{
    // Row index 1 is FileID 13 before the merge.
    data.qry1()->setCurrentIndex(1); // FileID 13
    // The updater's merge, on its own connection, of a new book of two rows.
    test::writeDaily(folder, QStringLiteral("daily/9.daily"),
        { test::dailyRow(30, QStringLiteral("Merged A.mp3")), test::dailyRow(31, QStringLiteral("Merged B.mp3")) });
    // The merge runs on its own database connection. The window learns of the commit without
    // RefreshCatalogue being called.
    update::runMergePass(folder.folder(),
        { { QStringLiteral("http://127.0.0.1:9/9.daily"), QStringLiteral("9.daily"), QStringLiteral("daily"),
            QStringLiteral("0") } });
    // The change reaches the model asynchronously, so the test waits until both merged rows are
    // counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->grids().model()->rowCount() == 7; }, test::kPatienceMs));
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 31, 30, 14, 13, 12, 11, 10 }));
    // The ordinal row stays at recNo 2, so index 1 now holds FileID 30.
    EXPECT_EQ(data.qry1()->recNo(), 2); // as after RefreshCatalogue: the ordinal row stays
    EXPECT_TRUE(frm->grids().list()->updatesEnabled());
    EXPECT_TRUE(errors.isEmpty());

    // The new-rows view shows the new book alone after the merge's flags.
    frm->toolBar()->selectItem(2);
    // 10, 12 and 14 were new before the merge and no longer show in this view.
    EXPECT_EQ(visibleIds(), (std::vector<qint32> { 31, 30 }));
}

TEST_F(MainWindow, GridsAndViewShareOneCurrentRow)
{
    // The two marker grids use the list's selection model, so all three grids always show the same
    // current row.
    EXPECT_EQ(frm->grids().newMarks()->selectionModel(), frm->grids().list()->selectionModel());
    EXPECT_EQ(frm->grids().downloadMarks()->selectionModel(), frm->grids().list()->selectionModel());

    // Selecting through a marker column moves the view's current index to the same row.
    frm->grids().selection()->setCurrentIndex(frm->grids().model()->index(2, CatalogueModel::IsNewColumn),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(data.qry1()->currentIndex(), 2);

    // The other direction: moving the view updates the shared selection and selects the whole row.
    data.qry1()->setCurrentIndex(4);
    EXPECT_EQ(frm->grids().selection()->currentIndex().row(), 4);
    EXPECT_TRUE(frm->grids().selection()->isRowSelected(4, {}));

    frm->toolBar()->selectItem(2); // reopened: the first row is current again
    EXPECT_EQ(frm->grids().selection()->currentIndex().row(), 0);
}

// ---- marker pictures ----------------------------------------------------------------------

class MarkerPictures : public MainWindow
{
protected:
    // Runs the base set-up first, so the window exists before the extra rows arrive.
    void SetUp() override
    {
        MainWindow::SetUp();
        // Builds a row with the given star level, file state and new flag, each of which may be
        // null.
        auto marked = [](qint32 id, NullableInt star, NullableInt state, NullableInt isNew) {
            CatalogueRow row = test::sampleRow(id, QStringLiteral("m%1.mp3").arg(id));
            row.starLv = star;
            row.fileState = state;
            row.isNew = isNew;
            return row;
        };
        // 103 and 102: nothing drawable; 101: the last picture of each list.
        test::writeCatalogue(folder.folder().catalogueDatabase(),
            { marked(101, 4, 1, 1), marked(102, 5, 2, 2), marked(103, std::nullopt, std::nullopt, std::nullopt),
                marked(104, -1, -1, -1) });
        // The refresh places the four new rows at the top, ahead of the fixture's five.
        frm->RefreshCatalogue();
    }

    // Paints one cell over the list colour; true when anything was drawn.
    bool drawsSomething(int row, int column)
    {
        // Indexes the cell in the model the grids share.
        const QModelIndex index = frm->grids().model()->index(row, column);
        // A 60 by 18 image filled with one colour, so any pixel that differs afterwards was drawn
        // by the delegate.
        QImage image(60, 18, QImage::Format_ARGB32);
        const QColor background(222, 235, 250);
        image.fill(background);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.font = frm->grids().list()->font();
        // The option is built here rather than by a view, so its font metrics must be set by hand.
        option.fontMetrics = QFontMetrics(option.font);
        // Only the delegate paints into the image, with no view or style background involved.
        frm->grids().delegate()->paint(&p, option, index);
        // The painter is ended before the pixels are read, so all drawing has finished.
        p.end();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != background)
                    return true;
        return false;
    }
};

TEST_F(MarkerPictures, NullNegativeOrBeyondTheListDrawsNoPicture)
{
    // Rows newest first: 104, 103, 102, 101, then the fixture's five.
    ASSERT_EQ(data.qry1()->rowAt(3).fileId, 101);
    // Every marker column must obey the same rule: no picture for negative, null or too-large
    // values.
    for (int column : { CatalogueModel::StarLvColumn, CatalogueModel::FileStateColumn, CatalogueModel::IsNewColumn }) {
        // Names the column in any failure reported inside the loop.
        SCOPED_TRACE(column);
        EXPECT_FALSE(drawsSomething(0, column)); // -1
        EXPECT_FALSE(drawsSomething(1, column)); // null
        EXPECT_FALSE(drawsSomething(2, column)); // beyond the list
        // Row 3, FileID 101, holds the last valid value of each list, so something is drawn.
        EXPECT_TRUE(drawsSomething(3, column)); // the list's last picture
        // The picture lookup agrees with the painting for that row.
        EXPECT_FALSE(frm->grids().delegate()->pictureFor(frm->grids().model()->index(3, column)).isNull());
    }
}

// ---- close, folder, tray -----------------------------------------------------------------

TEST_F(MainWindow, CloseCommandStartsTheUpdaterOncePerDayAndEnds)
{
    // The day is fixed, so the once-per-day decision does not depend on the clock.
    frm->today = [] { return QDate(2026, 12, 11); };
    // The first close on that day starts the updater and quits.
    frm->CloseActExecute();
    EXPECT_EQ(started, QStringList { folder.folder().updaterExecutable() });
    EXPECT_EQ(quits, 1);
    // A second close on the same day quits again but starts nothing.
    frm->CloseActExecute();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(quits, 2);
}

TEST_F(MainWindow, CloseCommandKeepsTheWindowOpenWhenTheSettingsCannotBeWritten)
{
    // A directory at the settings path makes writing the settings fail.
    QDir().mkpath(folder.folder().settingsFile()); // a folder where the file should be
    frm->CloseActExecute();
    // Without written settings, the window does not quit.
    EXPECT_EQ(quits, 0);
    // The failure is not reported through the error handler.
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindow, OpenFolderOpensTheRingFolder)
{
    // The action is given the folder button as its sender.
    frm->OpenFolderExecute(control("打开文件夹"));
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(folder.folder().ringFolder()) });
}

TEST_F(MainWindow, TrayClickWhileMinimisedOpensAndClosesTheStatusPopup)
{
    // The popup is created by the test and handed to the window, which passes it to its tray.
    client::TRightBtmMsgDlgFrm popup(folder.folder());
    frm->setStatusPopup(&popup);
    // Shown and not minimised: a click opens nothing.
    frm->show();
    // The window is visible, so this click opens no popup.
    frm->tray().CoolTrayIcon1Click(nullptr);
    EXPECT_FALSE(popup.isVisible());

    // Hidden counts as in the tray, so the next click opens the popup and the one after it closes
    // it.
    frm->hide(); // in the tray
    frm->tray().CoolTrayIcon1Click(nullptr);
    EXPECT_TRUE(popup.isVisible());
    frm->tray().CoolTrayIcon1Click(nullptr);
    EXPECT_FALSE(popup.isVisible());

    frm->tray().CoolTrayIcon1Click(nullptr);
    // The tray menu's window item closes the popup and brings the window back, shown and not
    // minimised.
    frm->ShowFrmExecute(frm->tray().showWindowItem());
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(frm->isVisible());
    EXPECT_FALSE(frm->isMinimized());
}

TEST_F(MainWindow, TrayHintCarriesThePlayAndDownloadStatus)
{
    client::TRightBtmMsgDlgFrm popup(folder.folder());
    frm->setStatusPopup(&popup);
    popup.setPlayFileName(QStringLiteral("Sunrise"));
    // No download runs, so the hint says the download is stopped.
    popup.setDownloadFileName(QString());
    const QString hint = frm->tray().toolTip();
    EXPECT_TRUE(hint.contains(QStringLiteral("播放：Sunrise"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("下载：停止"))) << hint.toStdString();
}

TEST_F(MainWindow, TeardownStopsTransfersAutoDownloadAndTheTimerOnce)
{
    // With nothing playing, this tries row 14, which is missing, so automatic download stays on.
    frm->autoDownloadButton()->setChecked(true);
    int stops = 0;
    downloads.onStopTransfer = [&] { ++stops; };
    // A throwing engine stop must not keep the rest of the teardown, freeing the player and
    // quitting, from running.
    downloads.onStopTransferEngine = [] { throw std::runtime_error("already gone"); };
    bool playerFreed = false;
    playback.onFreePlayer = [&] { playerFreed = true; };
    // close() and FormClose() both end the window, yet the transfer is stopped only once.
    frm->close();
    frm->FormClose();
    EXPECT_EQ(stops, 1);
    // The teardown switches automatic download off and stops the next-file timer.
    EXPECT_FALSE(context.AutoDownloadOn);
    EXPECT_FALSE(frm->nextFileTimerRunning());
    EXPECT_TRUE(playerFreed);
    EXPECT_EQ(quits, 1);
}

} // namespace

// A catalogue that cannot be opened: the window still comes up, the error is shown once,
// and the file is left exactly as it was.
struct BadCatalogueCase
{
    // Used as the test's name suffix.
    const char *name;
    // Prepares the temporary folder's catalogue before the window is built.
    std::function<void(test::TempProgramFolder &)> arrange;
};

class BadCatalogue : public ::testing::TestWithParam<BadCatalogueCase>
{
};

TEST_P(BadCatalogue, WindowOpensWithOneErrorAndTheFileUntouched)
{
    // Each case has its own folder; this test does not use the MainWindow fixture.
    test::TempProgramFolder folder;
    GetParam().arrange(folder);
    // Recorded, so the test can show that a missing file is not created.
    const bool existed = QFileInfo::exists(folder.folder().catalogueDatabase());
    // Recorded, so any change to the file's bytes is caught.
    const QByteArray before = folder.readFile(QStringLiteral("local.mdb"));

    QStringList errors;
    const skin::ErrorHandler previous = skin::setErrorHandler([&](QWidget *, const QString &m) { errors << m; });
    {
        client::ClientContext context { folder.folder(), {}, playback::OutputMode::Silent };
        TTxDataModule data { folder.folder().catalogueDatabase() };
        test::StandInPlayback playback;
        test::StandInDownloads downloads;
        TmainFrm frm(context, data, playback, downloads);
        frm.show();
        // FormCreate meets the bad catalogue and reports through the error handler installed
        // above.
        skin::runHandler(&frm, [&] { frm.FormCreate(); });
        EXPECT_TRUE(frm.isVisible());
        // The view is empty, but the window stays shown.
        EXPECT_EQ(data.qry1()->recordCount(), 0);
        frm.FormClose(); // the teardown copes with the set-up that stopped early
    }
    // Restored only after the window is gone, since the collecting lambda refers to the local
    // errors list.
    skin::setErrorHandler(previous);

    // Exactly one message per bad catalogue, never one per failed step.
    EXPECT_EQ(errors.size(), 1) << errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(QFileInfo::exists(folder.folder().catalogueDatabase()), existed);
    EXPECT_EQ(folder.readFile(QStringLiteral("local.mdb")), before);
}

INSTANTIATE_TEST_SUITE_P(Table, BadCatalogue,
    ::testing::Values(BadCatalogueCase { "Missing", [](test::TempProgramFolder &) {} },
        BadCatalogueCase { "NotADatabase",
            [](test::TempProgramFolder &f) {
                // 512 copies of an eight-byte line give 4096 bytes that are not a SQLite file.
                f.writeFile(QStringLiteral("local.mdb"), QByteArray("garbage\n").repeated(512));
            } },
        BadCatalogueCase { "TableWithoutTheColumns",
            [](test::TempProgramFolder &f) {
                // Writes a valid catalogue with no rows, whose table is then replaced under a
                // separate connection.
                test::writeCatalogue(f.folder().catalogueDatabase(), {});
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spoil"));
                db.setDatabaseName(f.folder().catalogueDatabase());
                db.open();
                QSqlQuery(db).exec(QStringLiteral("drop table RngFileInfo"));
                // The new RngFileInfo table has only FileID, so opening the view finds the other
                // columns missing.
                QSqlQuery(db).exec(QStringLiteral("create table RngFileInfo (FileID integer)"));
                db.close();
                // The handle is dropped before removeDatabase, because Qt warns when a connection
                // is removed while a handle to it remains.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("spoil"));
            } }),
    [](const auto &info) { return std::string(info.param.name); });
