// Every picture and text of every window is seen whole: no text is longer than its
// label, no picture is cut by its panel's edge or covered by a control laid over it.
// Each label carries the longest text it is given. TUNELIX_TEST_LANGUAGE=en runs it
// under the English translation (CTest also runs it so at QT_SCALE_FACTOR=2).
#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/CopyrightInfoFrm.h"
#include "client/DownloadStatus.h"
#include "client/MainFrm.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "client/song/PlayControl.h"
#include "client/song/SongInfoFrm.h"
#include "kelvox/UpdateFrm.h"
#include "skin/Artwork.h"
#include "skin/ErrorBox.h"
#include "skin/GlowLabel.h"
#include "skin/PictureButton.h"
#include "skin/Translations.h"
#include "support/CatalogueBuilder.h"
#include "support/TempProgramFolder.h"
#include "support/WindowStandIns.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tunelix;

namespace {

std::string where(const QWidget *w)
{
    QStringList path;
    for (const QWidget *p = w; p; p = p->parentWidget())
        path.prepend(QString::fromLatin1(p->metaObject()->className()));
    return path.join(QLatin1Char('/')).toStdString();
}

// The part of `picture` (a widget's own drawing) that is not transparent.
QRect opaqueBounds(const QImage &picture)
{
    QRect bounds;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 16)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Checks every label and picture button under `window`.
void expectNothingClipped(QWidget &window)
{
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(&window))
            continue;
        if (const auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
            const QFontMetrics fm(label->font());
            EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width())
                << where(w) << " \"" << label->text().toStdString() << '"';
            EXPECT_LE(fm.ascent() + fm.descent(), label->contentsRect().height()) << where(w);
        }
        if (const auto *glow = qobject_cast<skin::GlowLabel *>(w); glow && !glow->text().isEmpty()) {
            const QFontMetrics fm(glow->font());
            EXPECT_LE(fm.horizontalAdvance(glow->text()), glow->width())
                << where(w) << " \"" << glow->text().toStdString() << '"';
            EXPECT_LE(fm.ascent() + fm.descent(), glow->height()) << where(w);
        }
        if (qobject_cast<skin::PictureButton *>(w)) {
            // The drawn part of its face, in its parent: inside the parent, and under no
            // control laid over it later.
            QImage own(w->size(), QImage::Format_ARGB32_Premultiplied);
            own.fill(Qt::transparent);
            w->render(&own, QPoint(), QRegion(), QWidget::DrawChildren); // without the background
            const QRect drawn = opaqueBounds(own).translated(w->pos());
            if (drawn.isEmpty())
                continue;
            EXPECT_TRUE(w->parentWidget()->rect().contains(drawn))
                << where(w) << " draws " << drawn.x() << ',' << drawn.y() << ' ' << drawn.width() << 'x'
                << drawn.height() << " in " << w->parentWidget()->width() << 'x' << w->parentWidget()->height();
            const QObjectList siblings = w->parentWidget()->children();
            for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
                const auto *above = qobject_cast<QWidget *>(siblings.at(i));
                if (above && above->isVisibleTo(&window) && !above->isWindow()) {
                    EXPECT_FALSE(above->geometry().intersects(drawn)) << where(w) << " under " << where(above);
                }
            }
        }
    }
}

class Clipping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = skin::setErrorHandler([](QWidget *, const QString &) {}); // no frame pictures here
        test::writeCatalogue(folder.folder().catalogueDatabase(), { test::sampleRow(1, QStringLiteral("a.mp3")) });
        if (qEnvironmentVariable("TUNELIX_TEST_LANGUAGE") == QLatin1String("en")) {
            ASSERT_TRUE(skin::installTranslations(skin::Language::English));
        }
    }
    void TearDown() override { skin::setErrorHandler(previous); }

    test::TempProgramFolder folder;
    client::ClientContext context { folder.folder(), {}, playback::OutputMode::Silent };
    catalogue::TTxDataModule data { folder.folder().catalogueDatabase() };
    skin::ErrorHandler previous;
};

// The longest state a download shows after the windows' texts (in the language of the
// test: made after the translation is in place).
QString longestState() { return client::downloadProgressText(100, 99'999 * 1024.0, 99); }

} // namespace

TEST_F(Clipping, MainWindow)
{
    test::StandInPlayback playback;
    test::StandInDownloads downloads;
    client::TmainFrm frm(context, data, playback, downloads);
    frm.show();
    expectNothingClipped(frm);
}

TEST_F(Clipping, SongWindowWithTheLongestDownloadState)
{
    test::RecordedPlaybackView view;
    client::PlayControl control(context, data, view);
    QWidget owner;
    client::TSongInfoFrm song(folder.folder(), context, data, control, &owner);
    song.show();
    song.downloadBegan();
    song.setDownloadState(longestState());
    ASSERT_TRUE(song.Lbl_Filename->text().endsWith(longestState()));
    expectNothingClipped(song);
    song.setDownloadState(client::downloadEndedText(transfer::DownloadOutcome::TimedOut, true));
    expectNothingClipped(song);
    song.setDownloadState(client::downloadEndedText(
        transfer::DownloadOutcome::Refused, false, QStringLiteral("HTTP 404 from every mirror")));
    expectNothingClipped(song);
}

TEST_F(Clipping, StatusPopupWithTheLongestDownloadState)
{
    client::TRightBtmMsgDlgFrm popup(folder.folder());
    popup.show();
    popup.setDownloadState(longestState());
    expectNothingClipped(popup);
    popup.setDownloadState(client::downloadEndedText(transfer::DownloadOutcome::TimedOut, true));
    expectNothingClipped(popup);
    popup.setDownloadState(client::downloadEndedText(
        transfer::DownloadOutcome::Refused, false, QStringLiteral("HTTP 404 from every mirror")));
    expectNothingClipped(popup);
}

TEST_F(Clipping, AboutWindow)
{
    client::TCopyrightInfoFrm about(folder.folder());
    about.show();
    expectNothingClipped(about);
}

TEST_F(Clipping, UpdaterWindowWithTheLongestMergeCount)
{
    kelvox::TUpdateFrm updater(folder.folder());
    updater.showMergeProgress({ QStringLiteral("20240101.daily"), 9'999'999, 9'999'999 });
    expectNothingClipped(updater);
}

// The search button's own picture: its two characters stand inside the pill with room
// to spare, at both sizes of the artwork (the second character used to touch the end).
TEST(SearchButtonPicture, TextStaysInsideThePill)
{
    for (const char *name : { "btnSearch-normal", "btnSearch-hot", "btnSearch-pressed", "en/btnSearch-normal",
             "en/btnSearch-hot", "en/btnSearch-pressed" }) {
        for (const char *size : { ".png", "@2x.png" }) {
            const QImage face(QStringLiteral(":/artwork/") + QLatin1String(name) + QLatin1String(size));
            ASSERT_FALSE(face.isNull()) << name << size;
            const int margin = face.width() / 45 * 2; // 2 pixels of the 1x picture
            int rightmostText = -1;
            for (int y = 0; y < face.height(); ++y)
                for (int x = 0; x < face.width(); ++x) {
                    const QColor c = face.pixelColor(x, y);
                    if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230) {
                        rightmostText = std::max(rightmostText, x);
                        // A white pixel has the pill's opaque body beside it on both sides.
                        ASSERT_LT(x + margin, face.width()) << name << size << " at " << x << ',' << y;
                        EXPECT_GT(face.pixelColor(x + margin, y).alpha(), 200)
                            << name << size << " at " << x << ',' << y;
                        ASSERT_GE(x - margin, 0);
                        EXPECT_GT(face.pixelColor(x - margin, y).alpha(), 200)
                            << name << size << " at " << x << ',' << y;
                    }
                }
            EXPECT_GT(rightmostText, face.width() / 2) << "no text in " << name << size;
        }
    }
}
