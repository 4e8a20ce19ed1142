#include "client/song/SongInfoFrm.h"

#include "SongFixture.h"
#include "client/song/SeekSlider.h"
#include "client/song/SongLogic.h"
#include "playback/ZPlay.h"
#include "skin/ErrorBox.h"
#include "skin/GlowLabel.h"
#include "support/Patience.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace tunelix;
using namespace tunelix::client;

namespace {

class SongInfoFrmTest : public test::SongFixture
{
protected:
    void SetUp() override
    {
        SongFixture::SetUp();
        previousErrorHandler = skin::setErrorHandler([this](QWidget *, const QString &text) { errors << text; });
        mainWindow.setGeometry(100, 100, 345, 533);
        window = std::make_unique<TSongInfoFrm>(folder.folder(), context, data, control, &mainWindow);
        QObject::connect(window.get(), &TSongInfoFrm::catalogueRefreshWanted, [this] { ++refreshes; });
        ASSERT_TRUE(control.createPlayer());
    }

    void TearDown() override
    {
        window.reset();
        skin::setErrorHandler(previousErrorHandler);
        SongFixture::TearDown();
    }

    QString timeLabel() const { return window->Label1->text(); }

    skin::ErrorHandler previousErrorHandler;
    QStringList errors;
    QWidget mainWindow;
    std::unique_ptr<TSongInfoFrm> window;
    int refreshes = 0;
};

} // namespace

TEST_F(SongInfoFrmTest, FormCreateSetsUpTheSliderFromTheSkinPicture)
{
    folder.writeFile(QStringLiteral("skin/.keep"), {});
    QFile::copy(
        QStringLiteral(TUNELIX_SOURCE_DIR "/artwork/skin/seek.png"), folder.path(QStringLiteral("skin/seek.png")));
    window->FormCreate();
    EXPECT_TRUE(window->USSliderEx1->hasSkinPicture());
    EXPECT_EQ(window->USSliderEx1->max(), 1000);
    EXPECT_EQ(window->USSliderEx1->width(), 343);

    QFile::remove(folder.path(QStringLiteral("skin/seek.png")));
    try {
        window->FormCreate();
        FAIL() << "a missing slider picture was not reported";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(folder.path(QStringLiteral("skin/seek.png"))));
    }
    EXPECT_FALSE(window->USSliderEx1->hasSkinPicture()); // the slider still works without it
}

TEST_F(SongInfoFrmTest, APlayShowsItsNameAndRangeAndTheTimerFollowsSeekPauseAndResume)
{
    data.qry1()->setCurrentIndex(1); // Second, 2.5 s
    control.PlayCurrentFile();
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" Second"));
    EXPECT_EQ(window->USSliderEx1->max(), 25);
    EXPECT_EQ(window->USSliderEx1->position(), 0);

    window->sePngXButton1Click(); // pause
    // A press at the middle of the 343-pixel slider: the thumb's centre runs from 5.5 to
    // 337.5, so pixel 172 is half way, 1.25 s of 2.5 s, slider position 13 of 25.
    ASSERT_EQ(window->USSliderEx1->width(), 343);
    window->USSliderEx1MouseDown(172);
    window->Timer1Timer();
    EXPECT_EQ(timeLabel(), QStringLiteral("00:01"));
    EXPECT_EQ(window->USSliderEx1->position(), 13);
    window->Timer1Timer();
    EXPECT_EQ(window->USSliderEx1->position(), 13); // paused: it stays

    window->sePngXButton2Click(); // resume
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window->Timer1Timer();
            return window->USSliderEx1->position() > 13;
        },
        tunelix::test::kPatienceMs));
    EXPECT_TRUE(context.PlayingNow);
}

TEST_F(SongInfoFrmTest, PreviousAndNextMoveTheRowAndPlayItStayingAtTheEnds)
{
    QSignalSpy started(&control, &PlayControl::playStarted);
    struct Step
    {
        void (TSongInfoFrm::*click)();
        int rowAfter;
    };
    data.qry1()->setCurrentIndex(0);
    const Step steps[] = {
        { &TSongInfoFrm::sePngXButton3Click, 0 }, // previous on the first row: the same row again
        { &TSongInfoFrm::sePngXButton4Click, 1 },
        { &TSongInfoFrm::sePngXButton3Click, 0 },
    };
    int plays = 0;
    for (const Step &step : steps) {
        ((*window).*step.click)();
        EXPECT_EQ(data.qry1()->currentIndex(), step.rowAfter);
        EXPECT_EQ(started.count(), ++plays);
    }
    data.qry1()->setCurrentIndex(3); // the last row: a file that is not an MP3
    window->sePngXButton4Click();
    EXPECT_EQ(data.qry1()->currentIndex(), 3);
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" Bad"));
}

TEST_F(SongInfoFrmTest, AnyCloseKeepsPlayingEnablesTheMainWindowAndRefreshesTheCatalogue)
{
    const struct
    {
        const char *route;
        std::function<void()> close;
    } routes[] = {
        { "its close button", [this] { window->BtnCloseClick(); } },
        { "the window manager", [this] { window->close(); } }, // WM_DELETE_WINDOW: a close event
        { "Esc", [this] { QTest::keyClick(window.get(), Qt::Key_Escape); } },
    };
    int expectedRefreshes = 0;
    for (const auto &route : routes) {
        data.qry1()->setCurrentIndex(0);
        control.PlayCurrentFile();
        mainWindow.setEnabled(false);
        window->show();
        window->Timer1.start();
        route.close();
        EXPECT_FALSE(window->isVisible()) << route.route;
        EXPECT_TRUE(mainWindow.isEnabled()) << route.route;
        EXPECT_FALSE(window->Timer1.isActive()) << route.route;
        EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" DownLoading...")) << route.route;
        EXPECT_EQ(refreshes, ++expectedRefreshes) << route.route;
        EXPECT_TRUE(context.PlayingNow) << route.route;
    }
}

TEST_F(SongInfoFrmTest, ShowPlacesTheWindowOverTheMainWindow)
{
    window->show();
    const QRect workArea = mainWindow.screen()->availableGeometry();
    EXPECT_EQ(window->geometry(), songWindowPlacement(mainWindow.frameGeometry(), 185, workArea));
    EXPECT_EQ(window->geometry().top(), 100 + (533 - 185) / 2);
    // The frame pictures are not in this program folder: the error is shown and the
    // window is placed all the same.
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(SongInfoFrmTest, BannerOpensTheShopPage)
{
    QStringList opened;
    window->openUrl = [&](const QString &url) { opened << url; };
    window->seImage1Click();
    EXPECT_EQ(opened, QStringList { TSongInfoFrm::shopPageUrl() });
}

TEST_F(SongInfoFrmTest, TheSaveDialogIsMadeWhenAskedInAFixedFolderProposingTheSongsName)
{
    // Qt's own settings, which the dialog's folder is written into, go to Qt's test place.
    QStandardPaths::setTestModeEnabled(true);
    // Nothing of it exists before Save is clicked.
    EXPECT_TRUE(window->findChildren<QFileDialog *>().isEmpty());
    const auto dialog = window->makeSaveDialog(QStringLiteral("First.mp3"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("FilePath"));
    EXPECT_EQ(dialog->nameFilters(), QStringList { QStringLiteral("mp3 (*.mp3)") });
    EXPECT_EQ(dialog->defaultSuffix(), QString());
    EXPECT_EQ(dialog->directory().absolutePath(),
        QDir(saveDialogFolder(QStandardPaths::writableLocation(QStandardPaths::MusicLocation), QDir::homePath()))
            .absolutePath());
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().constFirst()).fileName(), QStringLiteral("First.mp3"));
}

TEST(SaveToNames, TheDialogsFolderAndProposedName)
{
    QTemporaryDir home;
    const QString music = home.filePath(QStringLiteral("Music"));
    EXPECT_EQ(saveDialogFolder(music, home.path()), home.path()); // no music folder yet
    ASSERT_TRUE(QDir().mkpath(music));
    EXPECT_EQ(saveDialogFolder(music, home.path()), music);
    EXPECT_EQ(saveDialogFolder(QString(), home.path()), home.path());

    const struct
    {
        const char *stored;
        const char *proposed;
    } cases[] = {
        { "[Tunelix]First.mp3", "First.mp3" },
        { "Don't Stop.mp3", "Don't Stop.mp3" },
        { "sub/Song.mp3", "Song.mp3" },
        { "", "Tunelix.mp3" },
        { "[Tunelix].mp3", "Tunelix.mp3" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(savedFileName(QString::fromUtf8(c.stored)), QString::fromUtf8(c.proposed)) << c.stored;
}

TEST_F(SongInfoFrmTest, SaveToCopiesTheCurrentRowsFileOrLeavesNothingBehind)
{
    const QByteArray first = [&] {
        QFile f(ringPath("[Tunelix]First.mp3"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(first.isEmpty());
    QTemporaryDir out;
    QString answer;
    QStringList proposed;
    window->askSavePath = [&](const QString &name) {
        proposed << name;
        return answer;
    };
    data.qry1()->setCurrentIndex(0);

    struct Case
    {
        QString target;
        bool written;
    };
    const QString existing = out.filePath(QStringLiteral("old.mp3"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100'000, 'x')); // longer than the copy: nothing of it may stay
    }
    const Case cases[] = {
        { out.filePath(QStringLiteral("abc")), true }, // no extension added
        { existing, true }, // replaced wholly
        { out.filePath(QStringLiteral("no/such/folder/x.mp3")), false }, { out.path(), false }, // a folder
    };
    for (const Case &c : cases) {
        answer = c.target;
        if (c.written) {
            window->seBtnOpenFolderClick();
        } else {
            // The error box says which file and why.
            try {
                window->seBtnOpenFolderClick();
                ADD_FAILURE() << "no error for " << c.target.toStdString();
            } catch (const std::runtime_error &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.target)) << e.what();
            }
        }
        QFile f(c.target);
        if (c.written) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.target.toStdString();
            EXPECT_EQ(f.readAll(), first) << c.target.toStdString();
        } else {
            EXPECT_FALSE(QFileInfo(c.target).isFile()) << c.target.toStdString();
        }
    }
    // Only the two copies are in the folder: no temporary file was left behind.
    EXPECT_EQ(
        QDir(out.path()).entryList(QDir::Files), (QStringList { QStringLiteral("abc"), QStringLiteral("old.mp3") }));

    answer.clear(); // cancelled
    window->seBtnOpenFolderClick();
    EXPECT_EQ(proposed.constFirst(), QStringLiteral("First.mp3"));

    data.qry1()->setCurrentIndex(2); // its file is not downloaded yet
    answer = out.filePath(QStringLiteral("missing.mp3"));
    EXPECT_THROW(window->seBtnOpenFolderClick(), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(answer));
}

TEST_F(SongInfoFrmTest, TheSliderIsDrawnFromItsSkinPicture)
{
    const QString picture = QStringLiteral(TUNELIX_SOURCE_DIR "/artwork/skin/seek.png");
    folder.writeFile(QStringLiteral("skin/.keep"), {});
    QFile::copy(picture, folder.path(QStringLiteral("skin/seek.png")));
    window->FormCreate();
    const QImage skin(picture);
    SeekSlider *slider = window->USSliderEx1;
    slider->setMax(100);
    struct Case
    {
        std::int16_t position;
        int thumbLeft;
    };
    const Case cases[] = { { 0, 0 }, { 100, slider->width() - 11 }, { 50, (slider->width() - 11) / 2 } };
    for (const Case &c : cases) {
        slider->setPosition(c.position);
        const QImage drawn = slider->grab().toImage();
        // The thumb, unscaled, from its place at 74,0 in the picture.
        EXPECT_EQ(drawn.pixel(c.thumbLeft + 5, 6), skin.pixel(74 + 5, 6)) << c.position;
        EXPECT_EQ(drawn.pixel(c.thumbLeft + 4, 2), skin.pixel(74 + 4, 2)) << c.position;
    }
    // The track's middle stretched across; the thumb is at the start.
    slider->setPosition(0);
    const QImage drawn = slider->grab().toImage();
    EXPECT_EQ(drawn.pixel(slider->width() / 2, 5), skin.pixel(37, 5));
    EXPECT_EQ(drawn.pixel(slider->width() - 2, 5), skin.pixel(72, 5)); // the right end, unstretched
}

// The slider under the mouse: a click lands where it was made, a press on the thumb takes
// hold of it without a jump, the thumb follows a drag (the player's ticks do not pull it
// back meanwhile), and the player seeks once, on release, to where the thumb was left.
TEST_F(SongInfoFrmTest, TheSliderFollowsTheMouseAndSeeksWhereItIsLetGo)
{
    data.qry1()->setCurrentIndex(1); // Second, 2.5 s: the range is 25 tenths
    control.PlayCurrentFile();
    window->show();
    window->sePngXButton1Click(); // pause, so that the position stays where it is put
    SeekSlider *slider = window->USSliderEx1;
    ASSERT_EQ(slider->width(), 343);
    const int y = slider->height() / 2;
    // One slider step is 13.3 pixels: the thumb lands within half a step of the pointer.
    const double halfStep = (343.0 - 11) / 25 / 2 + 1;
    auto playerTenths = [&] {
        playback::TPlayTime t;
        context.ThePlayer->GetPosition(t);
        return static_cast<int>(t.TotalMs / 100);
    };

    for (const int x : { 6, 60, 172, 250, 337 }) {
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, y));
        EXPECT_NEAR(slider->thumbCentre(), x, halfStep) << "click at " << x;
        window->Timer1Timer(); // the player's position read back leaves the thumb there
        EXPECT_EQ(slider->position(), playerTenths()) << "click at " << x;
        EXPECT_NEAR(slider->thumbCentre(), x, halfStep) << "click at " << x;
    }

    // Take the thumb 3 pixels right of its centre: it does not move.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(20, y));
    const int before = slider->position();
    const double grip = slider->thumbCentre() + 3;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(grip), y));
    EXPECT_EQ(slider->position(), before);
    EXPECT_TRUE(slider->isDragging());
    const int seekedBefore = playerTenths();
    for (const int x : { 80, 160, 240, 300 }) {
        QTest::mouseMove(slider, QPoint(x, y));
        EXPECT_NEAR(slider->thumbCentre(), x - 3, halfStep) << "drag to " << x;
        window->Timer1Timer();
        EXPECT_NEAR(slider->thumbCentre(), x - 3, halfStep) << "tick while dragging to " << x;
    }
    EXPECT_EQ(playerTenths(), seekedBefore); // nothing seeked while the thumb is held
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(300, y));
    EXPECT_FALSE(slider->isDragging());
    const int dropped = slider->position();
    EXPECT_EQ(playerTenths(), dropped);
    window->Timer1Timer();
    EXPECT_EQ(slider->position(), dropped);
}

// The geometry at fractional pointer positions (a scale factor of 2 gives half pixels):
// the position whose thumb centre is nearest, clamped at the ends.
TEST(SeekSliderGeometry, PositionUnderThePointer)
{
    struct Case
    {
        double x;
        int max;
        int position;
    };
    const Case cases[] = {
        { 5.5, 100, 0 },
        { 0, 100, 0 },
        { -20, 100, 0 }, // the left end and beyond
        { 337.5, 100, 100 },
        { 343, 100, 100 },
        { 900, 100, 100 }, // the right end and beyond
        { 171.5, 100, 50 },
        { 171.5, 25, 13 }, // 12.5 rounds away from zero
        { 172.0, 1000, 502 },
        { 172.5, 1000, 503 },
        { 173.0, 1000, 505 }, // half pixels count
        { 100.25, 1000, 285 },
        { 300.75, 1000, 889 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sliderPositionAt(c.x, 343, 11, 0, c.max), c.position) << c.x << " of " << c.max;
        // And back: the thumb's centre is within one pixel of the pointer inside the track.
        if (c.x >= 5.5 && c.x <= 337.5 && c.max >= 332) {
            EXPECT_NEAR(sliderThumbCentre(343, 11, 0, c.max, c.position), c.x, 1.0) << c.x;
        }
    }
    EXPECT_EQ(sliderPositionAt(100, 11, 11, 0, 100), 0); // no track to move on
}

// While nothing plays, a download that begins replaces the last song's name with the
// window's own " DownLoading...", and its progress stands after that text; a song that
// begins takes the label back, and the progress never covers its name.
TEST_F(SongInfoFrmTest, TheNameLabelShowsTheDownloadAfterItsOwnText)
{
    data.qry1()->setCurrentIndex(0);
    control.PlayCurrentFile();
    ASSERT_EQ(window->Lbl_Filename->text(), QStringLiteral(" First"));
    window->setDownloadState(QStringLiteral("12%  30 KB/s")); // a download beside a playing song
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" First"));
    window->downloadBegan();
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" First")); // still playing

    control.StopPlaying(); // as a double-click on a missing row does
    window->downloadBegan();
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" DownLoading... 12%  30 KB/s"));
    window->setDownloadState(QStringLiteral("未完成，稍后重试"));
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" DownLoading... 未完成，稍后重试"));
    window->setDownloadState(QString());
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" DownLoading..."));

    data.qry1()->setCurrentIndex(1);
    control.PlayCurrentFile();
    window->setDownloadState(QStringLiteral("50%  8 KB/s"));
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" Second"));
    window->FormClose(); // the Part's text, exactly
    EXPECT_EQ(window->Lbl_Filename->text(), QStringLiteral(" DownLoading..."));
}
