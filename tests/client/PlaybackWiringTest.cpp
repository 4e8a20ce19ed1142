/*
 * Exercises the whole playback wiring: the main window, the status popup and the song window,
 * built over the song fixture, with errors collected instead of shown. A double-click on the grid
 * starts the current row and names it in all three windows. The main window stays disabled until
 * the song window closes. Closing that window keeps the song repeating, and the toolbar's first
 * item stops it. A double-click on a missing row turns automatic download on through the real
 * button.
 */
#include "client/song/PlaybackWiring.h"

#include "SongFixture.h"
#include "client/MainFrm.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "client/song/SongInfoFrm.h"
#include "skin/CheckPictureButton.h"
#include "skin/ErrorBox.h"
#include "skin/GlowLabel.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace tunelix;
using namespace tunelix::client;

namespace {

// The client's windows joined as its entry joins them, over the song fixture's folder
// (downloads stood in).
class PlaybackWiringTest : public test::SongFixture
{
protected:
    void SetUp() override
    {
        SongFixture::SetUp();
        // Errors go into the list instead of a box; TearDown restores the previous handler.
        previousErrorHandler = skin::setErrorHandler([this](QWidget *, const QString &text) { errors << text; });
        mainFrm = std::make_unique<TmainFrm>(context, data, playback, downloads);
        mainFrm->FormCreate();
        popup = std::make_unique<TRightBtmMsgDlgFrm>(folder.folder());
        mainFrm->setStatusPopup(popup.get());
        songInfoFrm = std::make_unique<TSongInfoFrm>(folder.folder(), context, data, playback.control(), mainFrm.get());
        // Needs both the song window and the main window, so it comes last.
        playback.attachSongWindow(*songInfoFrm, *mainFrm);
    }

    void TearDown() override
    {
        // The player is freed before the windows that show it are destroyed, and the song window
        // goes before the main window it was given.
        playback.freePlayer();
        songInfoFrm.reset();
        popup.reset();
        mainFrm.reset();
        skin::setErrorHandler(previousErrorHandler);
        SongFixture::TearDown();
    }

    skin::ErrorHandler previousErrorHandler;
    QStringList errors;
    // Built from the base fixture's context and data, which exist before this member.
    PlaybackWiring playback { context, data };
    test::StandInDownloads downloads;
    std::unique_ptr<TmainFrm> mainFrm;
    std::unique_ptr<TRightBtmMsgDlgFrm> popup;
    std::unique_ptr<TSongInfoFrm> songInfoFrm;
};

} // namespace

TEST_F(PlaybackWiringTest, DoubleClickPlaysShowsTheSongWindowAndItsCloseEnablesTheMainWindow)
{
    // This test never calls createPlayer, so the wiring in SetUp must already have made the
    // player.
    ASSERT_NE(context.ThePlayer, nullptr);
    data.qry1()->setCurrentIndex(0);
    // Calls the grid's handler directly, with a null sender.
    mainFrm->wwDBGrid1DblClick(nullptr);
    EXPECT_TRUE(context.PlayingNow);
    EXPECT_EQ(mainFrm->playLabelText(), QStringLiteral("Playing: First"));
    EXPECT_EQ(popup->lblPlayFilename->text(), QStringLiteral("First"));
    EXPECT_TRUE(songInfoFrm->isVisible());
    EXPECT_TRUE(songInfoFrm->Timer1.isActive());
    EXPECT_EQ(songInfoFrm->Lbl_Filename->text(), QStringLiteral(" First"));
    EXPECT_FALSE(mainFrm->isEnabled());

    songInfoFrm->BtnCloseClick();
    EXPECT_TRUE(mainFrm->isEnabled());
    EXPECT_FALSE(songInfoFrm->Timer1.isActive());
    EXPECT_TRUE(context.PlayingNow); // closing the window keeps the ringtone repeating

    // Stopping also clears the name shown in the popup.
    mainFrm->seToolBarEx1Items0Click(nullptr); // stop
    EXPECT_FALSE(context.PlayingNow);
    EXPECT_EQ(popup->lblPlayFilename->text(), QString());
}

TEST_F(PlaybackWiringTest, DoubleClickOnAMissingFileSwitchesAutomaticDownloadOn)
{
    data.qry1()->setCurrentIndex(2); // Missing.mp3
    mainFrm->wwDBGrid1DblClick(nullptr);
    EXPECT_TRUE(mainFrm->autoDownloadButton()->isChecked());
    EXPECT_TRUE(context.AutoDownloadOn);
    EXPECT_FALSE(context.PlayingNow);
    // With nothing playing, the song window shows its own downloading text in place of a name.
    EXPECT_EQ(songInfoFrm->Lbl_Filename->text(), QStringLiteral(" DownLoading..."));
}
