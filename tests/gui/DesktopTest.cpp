// The real programs on a real X desktop (Xvfb, openbox, a tray), driven with real mouse
// input and checked with the X tools: what the offscreen window tests cannot see.
// Stacking, placement on the screen, drags, a second start.
#include "extlib/LinkCodec.h"
#include "support/CatalogueBuilder.h"
#include "support/Mp3Fixture.h"
#include "support/Patience.h"
#include "support/RawHttpServer.h"
#include "support/SessionBus.h"
#include "support/TempProgramFolder.h"
#include "support/XDesktop.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

using namespace tunelix;
using test::XDesktop;

namespace {

// Window titles, as the programs set them.
const QString kMain = QStringLiteral("Tunelix-Mobri");
const QString kSong = QStringLiteral("SongInfoFrm");
const QString kAbout = QStringLiteral("About-Tunelix");
const QString kTrayIcon = QStringLiteral("Tunelix");
const QString kUpdater = QStringLiteral("Kelvox");

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder with the client, the updater, the skin and a catalogue of three rows:
// row 0 (FileID 3) "Present", its file in Ring/; row 1 (FileID 2) "Fetched", missing,
// served by a loopback server of this test as `serving` says; row 2 (FileID 1) "Also",
// its file in Ring/.
class ClientFolder
{
public:
    ClientFolder()
    {
        QDir().mkpath(folder.path(QStringLiteral("Ring")));
        test::writeMp3(folder.path(QStringLiteral("Ring/Present.mp3")), 60.0, 440);
        test::writeMp3(folder.path(QStringLiteral("Ring/Also.mp3")), 60.0, 550);
        test::writeMp3(m_source.filePath(QStringLiteral("Fetched.mp3")), 60.0, 660);
        m_body = readAll(m_source.filePath(QStringLiteral("Fetched.mp3"))).toStdString();
        server = std::make_unique<test::RawHttpServer>([this](const test::RawRequest &r, test::RawConnection &c) {
            ++requests;
            test::RawHttpServer::serveFile(r, c, m_body, serving);
        });

        auto present = test::sampleRow(3, QStringLiteral("Present.mp3"));
        present.fileState = 1;
        present.songLength = 60;
        auto fetched = test::sampleRow(2, QStringLiteral("Fetched.mp3"));
        fetched.songLength = 60;
        fetched.fileSize = int(m_body.size());
        fetched.md5Code = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(m_body), QCryptographicHash::Md5).toHex());
        fetched.webLinks[0] = QString::fromLatin1(
            extlib::encodeLink(QByteArray::fromStdString(server->url("/Fetched.mp3")), extlib::linkKey(2)));
        auto also = test::sampleRow(1, QStringLiteral("Also.mp3"));
        also.fileState = 1;
        also.songLength = 60;
        test::writeCatalogue(folder.folder().catalogueDatabase(), { present, fetched, also });

        for (const char *program : { TUNELIX_PATH, KELVOX_PATH }) {
            const QString target = folder.path(QFileInfo(QString::fromLocal8Bit(program)).fileName());
            if (!QFile::copy(QString::fromLocal8Bit(program), target))
                throw std::runtime_error("cannot copy the programs into the program folder");
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        }
        copyTree(QStringLiteral(TUNELIX_SOURCE_DIR "/artwork/skin"), folder.path(QStringLiteral("skin")));
        // A private place for the single-instance name, so that no other client of this
        // user on the machine answers.
        QFile::setPermissions(m_tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString ringFile(const QString &name) const { return folder.path(QStringLiteral("Ring/") + name); }

    // Starts `program` (tunelix or kelvox) of this folder on `desktop`. It runs in the
    // C locale unless `extra` says otherwise, whatever the machine's is: Chinese texts.
    std::unique_ptr<QProcess> start(const XDesktop &desktop, const QString &program, int scale = 1,
        const QProcessEnvironment &extra = {}, const QStringList &arguments = {}) const
    {
        QProcessEnvironment env = desktop.environment();
        for (const char *name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        env.insert(QStringLiteral("TUNELIX_AUDIO_OUTPUT"), QStringLiteral("silent"));
        if (scale != 1)
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(folder.path(program), arguments);
        if (!process->waitForStarted(tunelix::test::kPatienceMs))
            throw std::runtime_error("the program did not start");
        return process;
    }

    test::TempProgramFolder folder;
    // How the server answers; set before the client starts.
    test::RawFileOptions serving;
    std::atomic<int> requests { 0 };
    std::unique_ptr<test::RawHttpServer> server;

private:
    QTemporaryDir m_source;
    QTemporaryDir m_tmp;
    std::string m_body;
};

// Ends a program started by the test (its own process only).
void stop(std::unique_ptr<QProcess> &process);

// Ends it also when a test leaves early.
struct Stopper
{
    std::unique_ptr<QProcess> &process;
    ~Stopper() { stop(process); }
};

void stop(std::unique_ptr<QProcess> &process)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(20'000)) {
        process->kill();
        process->waitForFinished(20'000);
    }
}

// The song window's slider on the screen, from the window's geometry and the layout of
// the window (frame band 31 high and 1 wide on the left, the slider at 0, 98 in the
// centre area, 343 x 12).
struct SliderOnScreen
{
    int left;
    int width;
    int y;
};
SliderOnScreen sliderOf(const QRect &song, int scale)
{
    return { song.x() + 1 * scale, 343 * scale, song.y() + (31 + 98 + 6) * scale };
}

// The thumb's centre in a row of the screen: the middle of the run of its body colour.
std::optional<double> thumbCentre(const QImage &screen, const SliderOnScreen &slider)
{
    int first = -1, last = -1;
    for (int x = slider.left; x < slider.left + slider.width; ++x) {
        const QColor c = screen.pixelColor(x, slider.y);
        // The thumb's body (47, 109, 181); the track is far lighter.
        if (std::abs(c.red() - 47) < 20 && std::abs(c.green() - 109) < 20 && std::abs(c.blue() - 181) < 20) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    if (first < 0)
        return std::nullopt;
    return (first + last) / 2.0;
}

bool inside(const QRect &window, const QSize &screen) { return QRect(QPoint(0, 0), screen).contains(window); }

std::string text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Double-clicks row `row` of the main window's list until the song window shows: a
// double-click that comes while the window manager is still placing the new window
// lands beside the row, so the window's place is read again before each try.
bool openSongWindow(const XDesktop &desktop, unsigned long mainWindow, int row, int scale)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QRect main = desktop.geometry(mainWindow);
        desktop.click(main.topLeft() + QPoint(56 + 100, 135 + 9 + 18 * row) * scale, 2);
        if (XDesktop::waitFor([&] { return desktop.window(kSong) != 0; }, tunelix::test::kPatienceMs / 5))
            return true;
    }
    // For the log: where the main window was and what the screen showed.
    const QString file = QDir::temp().filePath(QStringLiteral("gui_desktop_test-song.png"));
    desktop.screenshot().save(file);
    ADD_FAILURE() << "no song window; main window at " << text(desktop.geometry(mainWindow)) << ", "
                  << desktop.windows(kSong, false).size() << " song windows in all; the screen: " << file.toStdString();
    return false;
}

} // namespace

// Double-click on a missing row: the download completes and the song window is seen
// above the main window; a click on the disabled main window leaves it there (and
// brings it forward); it has no task-bar entry of its own. Then the slider: a click lands
// where it was made, a drag follows the mouse and the thumb stays where it was dropped.
TEST(Desktop, TheSongWindowStaysAboveTheMainWindowAndItsSliderFollowsTheMouse)
{
    XDesktop desktop;
    ClientFolder client;
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const unsigned long mainWindow = desktop.window(kMain);
    const QRect main = desktop.geometry(mainWindow);
    EXPECT_TRUE(inside(main, desktop.screenSize())) << text(main);

    // Row 1 of the grid (the name column starts at 56, rows 18 high from 135).
    ASSERT_TRUE(openSongWindow(desktop, mainWindow, 1, 1));
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return QFileInfo::exists(client.ringFile(QStringLiteral("Fetched.mp3"))); }, tunelix::test::kPatienceMs))
        << "the download did not complete";
    const unsigned long songWindow = desktop.window(kSong);
    EXPECT_TRUE(desktop.isAbove(songWindow, mainWindow));
    EXPECT_TRUE(inside(desktop.geometry(songWindow), desktop.screenSize()));
    // Owned by the main window, a utility window: no task-bar entry of its own.
    EXPECT_TRUE(desktop.property(songWindow, QStringLiteral("WM_TRANSIENT_FOR"))
                    .endsWith(QStringLiteral("0x%1").arg(mainWindow, 0, 16)))
        << desktop.property(songWindow, QStringLiteral("WM_TRANSIENT_FOR")).toStdString();
    EXPECT_TRUE(desktop.property(songWindow, QStringLiteral("_NET_WM_WINDOW_TYPE"))
                    .contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")));

    // A click on the main window's title band, which the song window does not cover.
    desktop.click(main.topLeft() + QPoint(150, 10));
    EXPECT_TRUE(XDesktop::waitFor([&] { return desktop.activeWindow() == songWindow; }, tunelix::test::kPatienceMs))
        << "the song window did not come forward";
    EXPECT_TRUE(desktop.isViewable(songWindow));
    EXPECT_TRUE(desktop.isAbove(songWindow, mainWindow));

    // The slider. Pause first (the left button), so that the thumb stays where it is put.
    const QRect song = desktop.geometry(songWindow);
    desktop.click(song.topLeft() + QPoint(1 + 5 + 23, 31 + 115 + 15));
    const SliderOnScreen slider = sliderOf(song, 1);
    auto thumbNear = [&](int x) {
        const auto centre = thumbCentre(desktop.screenshot(), slider);
        return centre && std::abs(*centre - x) <= 1.0;
    };
    for (const int x : { 40, 172, 300 }) {
        desktop.click({ slider.left + x, slider.y });
        if (!XDesktop::waitFor([&] { return thumbNear(slider.left + x); }, tunelix::test::kPatienceMs)) {
            const QString file = QDir::temp().filePath(QStringLiteral("gui_desktop_test-slider.png"));
            desktop.screenshot().save(file);
            ADD_FAILURE() << "a click at " << x << " left the thumb at "
                          << thumbCentre(desktop.screenshot(), slider).value_or(-1) - slider.left
                          << "; song window now " << text(desktop.geometry(songWindow)) << ", was " << text(song)
                          << "; the screen: " << file.toStdString();
        }
    }
    // Take the thumb (now at 300) and drag it left: it follows while held and stays.
    desktop.press({ slider.left + 300, slider.y });
    for (const int x : { 240, 120 }) {
        desktop.moveTo({ slider.left + x, slider.y });
        EXPECT_TRUE(XDesktop::waitFor([&] { return thumbNear(slider.left + x); }, tunelix::test::kPatienceMs))
            << "dragged to " << x << ", the thumb is at "
            << thumbCentre(desktop.screenshot(), slider).value_or(-1) - slider.left;
    }
    desktop.release();
    EXPECT_TRUE(XDesktop::waitFor([&] { return thumbNear(slider.left + 120); }, tunelix::test::kPatienceMs));
    stop(tunelix);
}

// At a scale factor of 2 on a 1600 x 1000 screen every window opens wholly on the
// screen: the main window, the song window, the about window, the status popup and the
// updater's window.
TEST(Desktop, EveryWindowOpensInsideTheScreenAtScaleTwo)
{
    constexpr int s = 2;
    XDesktop desktop({ 1600, 1000 }, true);
    ClientFolder client;
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"), s);
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const unsigned long mainWindow = desktop.window(kMain);
    const QRect main = desktop.geometry(mainWindow);
    // 1066 pixels high by design, on a 1000-pixel screen: it fits the work area with a
    // shorter list, as wide as designed, and wholly on the screen.
    EXPECT_EQ(main.width(), 345 * s);
    EXPECT_LE(main.height(), desktop.screenSize().height());
    EXPECT_TRUE(inside(main, desktop.screenSize())) << "main " << text(main);

    // The song window: a double-click on the present row.
    ASSERT_TRUE(openSongWindow(desktop, mainWindow, 0, s));
    const QRect song = desktop.geometry(desktop.window(kSong));
    EXPECT_TRUE(inside(song, desktop.screenSize())) << "song " << text(song);
    // A click on the slider lands within a (logical) pixel of where it was made also
    // at this scale, where a device pixel is half a slider pixel.
    desktop.click(song.topLeft() + QPoint(1 + 5 + 23, 31 + 115 + 15) * s); // pause
    const SliderOnScreen slider = sliderOf(song, s);
    for (const int x : { 81, 345, 601 }) {
        desktop.click({ slider.left + x, slider.y });
        EXPECT_TRUE(XDesktop::waitFor(
            [&] {
                const auto centre = thumbCentre(desktop.screenshot(), slider);
                return centre && std::abs(*centre - (slider.left + x)) <= 1.0 * s;
            },
            tunelix::test::kPatienceMs))
            << "a click at " << x << " left the thumb at "
            << thumbCentre(desktop.screenshot(), slider).value_or(-1) - slider.left;
    }
    // Its close button (on the title band after the 4-pixel corner), then the about window
    // from the logo button.
    desktop.click(song.topLeft() + QPoint(4 + 297 + 18, 1 + 8) * s);
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kSong) == 0; }, tunelix::test::kPatienceMs));
    desktop.click(main.topLeft() + QPoint(5 + 9, 3 + 9) * s);
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kAbout) != 0; }, tunelix::test::kPatienceMs));
    const QRect about = desktop.geometry(desktop.window(kAbout));
    EXPECT_TRUE(inside(about, desktop.screenSize())) << "about " << text(about);
    desktop.click(about.topLeft() + QPoint(4 + 200 + 18, 1 + 8) * s); // its close button
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kAbout) == 0; }, tunelix::test::kPatienceMs));

    // The status popup: minimise to the tray, then a click on the tray icon.
    desktop.click(main.topLeft() + QPoint(282 + 12, 1 + 8) * s);
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) == 0; }, tunelix::test::kPatienceMs));
    const auto trayIcon = [&] { return desktop.embeddedWindow(kTrayIcon, QStringLiteral("tunelix")); };
    ASSERT_TRUE(XDesktop::waitFor([&] { return !trayIcon().isEmpty(); }, tunelix::test::kPatienceMs));
    desktop.click(trayIcon().center());
    // The popup carries the main window's title; the main window is in the tray.
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const QRect status = desktop.geometry(desktop.window(kMain));
    EXPECT_EQ(status.size(), QSize(217 * s, 127 * s));
    EXPECT_TRUE(inside(status, desktop.screenSize())) << "status " << text(status);
    stop(tunelix);

    // The updater, held at its manifest so that its window stays up.
    test::RawFileOptions held;
    held.stallMs = 120'000;
    test::RawHttpServer manifest([&held](const test::RawRequest &r, test::RawConnection &c) {
        test::RawHttpServer::serveFile(r, c, std::string(5000, 'x'), held);
    });
    QProcessEnvironment env;
    env.insert(QStringLiteral("KELVOX_MANIFEST_URL"), QString::fromStdString(manifest.url("/ver.xml")));
    auto kelvox = client.start(desktop, QStringLiteral("kelvox"), s, env);
    Stopper stopKelvox { kelvox };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kUpdater) != 0; }, tunelix::test::kPatienceMs));
    const QRect updater = desktop.geometry(desktop.window(kUpdater));
    EXPECT_EQ(updater.size(), QSize(215 * s, 93 * s));
    EXPECT_TRUE(inside(updater, desktop.screenSize())) << "updater " << text(updater);
    stop(kelvox);
    manifest.stop();
}

// A second start brings the first client's window back from the tray and ends.
TEST(Desktop, ASecondStartRaisesTheFirst)
{
    XDesktop desktop({ 1280, 800 }, true);
    ClientFolder client;
    auto first = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopFirst { first };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const unsigned long mainWindow = desktop.window(kMain);
    const QRect main = desktop.geometry(mainWindow);
    desktop.click(main.topLeft() + QPoint(282 + 12, 1 + 8)); // minimise: into the tray
    // In the tray the window is withdrawn: unmapped, and no longer managed (no WM_STATE).
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            return !desktop.isViewable(mainWindow)
                && !desktop.property(mainWindow, QStringLiteral("WM_STATE")).contains(QLatin1String("window state"));
        },
        tunelix::test::kPatienceMs));

    auto second = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopSecond { second };
    ASSERT_TRUE(second->waitForFinished(tunelix::test::kPatienceMs));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(XDesktop::waitFor([&] { return desktop.isViewable(mainWindow); }, tunelix::test::kPatienceMs))
        << desktop.property(mainWindow, QStringLiteral("WM_STATE")).toStdString();
    // Raised and active (the tray's dock stays in its own layer above the windows).
    EXPECT_TRUE(XDesktop::waitFor([&] { return desktop.activeWindow() == mainWindow; }, tunelix::test::kPatienceMs))
        << "the first window was not brought forward";
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(first);
}

namespace {

// Places on the main window (design pixels at 1x).
const QPoint kLogoButton(5 + 9, 3 + 9);
const QPoint kStopItem(2 + 18 + 30, 32 + 2 + 30); // toolbar item 0
const QPoint kAutoDownloadButton(2 + 340 - 11, 495 + 10);
const QPoint kResting(150, 10); // the title band: no control under the mouse
const QRect kPlayLabel(2, 113, 340, 22);
// The download-marker column of the list's first rows.
const QRect kStateColumn(42, 135, 15, 80);

// Whether the marker column shows a "not downloaded" mark: its grey disc (the downloaded
// mark, the selection and the list are all clearly blue).
bool showsNotDownloadedMark(const QImage &column)
{
    for (int y = 0; y < column.height(); ++y) {
        for (int x = 0; x < column.width(); ++x) {
            const QColor c = column.pixelColor(x, y);
            const int spread = std::max({ c.red(), c.green(), c.blue() }) - std::min({ c.red(), c.green(), c.blue() });
            if (spread < 24 && c.value() < 150)
                return true;
        }
    }
    return false;
}
QPoint nameCell(int row) { return { 56 + 100, 135 + 9 + 18 * row }; }

// What the screen shows in `area` of the window at `window`.
QImage shown(const XDesktop &desktop, const QRect &window, const QRect &area)
{
    return desktop.screenshot().copy(area.translated(window.topLeft()));
}

// A click on a control of the main window, then the mouse away from it (its hover look
// would hide its state).
void clickAt(const XDesktop &desktop, const QRect &window, QPoint at)
{
    desktop.click(window.topLeft() + at);
    desktop.moveTo(window.topLeft() + kResting);
}

} // namespace

// Every way of closing the song window (the window manager's Alt+F4, Esc) leaves the main
// window working, as its own close button does: its logo button then opens the about
// window, which Esc closes again.
TEST(DeadEnds, EveryWayOfClosingTheSongWindowLeavesTheMainWindowWorking)
{
    XDesktop desktop;
    ClientFolder client;
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const unsigned long mainWindow = desktop.window(kMain);

    for (const QString &keys : { QStringLiteral("alt+F4"), QStringLiteral("Escape") }) {
        SCOPED_TRACE(keys.toStdString());
        ASSERT_TRUE(openSongWindow(desktop, mainWindow, 0, 1));
        const unsigned long songWindow = desktop.window(kSong);
        ASSERT_TRUE(
            XDesktop::waitFor([&] { return desktop.activeWindow() == songWindow; }, tunelix::test::kPatienceMs));
        desktop.key(keys);
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kSong) == 0; }, tunelix::test::kPatienceMs));

        const QRect main = desktop.geometry(mainWindow);
        desktop.click(main.topLeft() + kLogoButton);
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kAbout) != 0; }, tunelix::test::kPatienceMs))
            << "the main window did not answer after the song window closed";
        const unsigned long about = desktop.window(kAbout);
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.activeWindow() == about; }, tunelix::test::kPatienceMs));
        desktop.key(QStringLiteral("Escape"));
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kAbout) == 0; }, tunelix::test::kPatienceMs))
            << "Esc did not close the about window";
    }
    stop(tunelix);
}

// The client starts whatever folder Qt's file dialog remembers; "Save to" opens in the
// user's music folder (not the remembered one) proposing the song's own name, and a place
// that cannot be written says so in an error box.
TEST(DeadEnds, SaveToOpensInTheMusicFolderWithTheSongsNameAndTellsWhyItCannotWrite)
{
    XDesktop desktop;
    ClientFolder client;
    const QString music = desktop.home() + QStringLiteral("/Music");
    ASSERT_TRUE(QDir().mkpath(music));
    // The folder Qt's own dialog would go back to: /proc, whose files block on read (a
    // dialog listing it hangs its program), as left by a save once made there.
    {
        QDir().mkpath(desktop.home() + QStringLiteral("/.config"));
        QFile conf(desktop.home() + QStringLiteral("/.config/QtProject.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[FileDialog]\nlastVisited=file:///proc\n");
    }
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    ASSERT_TRUE(openSongWindow(desktop, desktop.window(kMain), 0, 1));
    const QRect song = desktop.geometry(desktop.window(kSong));
    const QPoint saveButton = song.topLeft() + QPoint(1 + 315 + 12, 31 + 115 + 12);
    const QString dialogTitle = QStringLiteral("FilePath");

    desktop.click(saveButton);
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(dialogTitle) != 0; }, tunelix::test::kPatienceMs));
    const unsigned long dialog = desktop.window(dialogTitle);
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.activeWindow() == dialog; }, tunelix::test::kPatienceMs));
    desktop.key(QStringLiteral("Return")); // what it proposes
    const QString saved = music + QStringLiteral("/Present.mp3");
    if (!XDesktop::waitFor([&] { return QFileInfo::exists(saved); }, tunelix::test::kPatienceMs)) {
        const QString file = QDir::temp().filePath(QStringLiteral("gui_desktop_test-save.png"));
        desktop.screenshot().save(file);
        ADD_FAILURE() << "not saved as " << saved.toStdString() << "; the screen: " << file.toStdString();
    }
    EXPECT_EQ(readAll(saved), readAll(client.ringFile(QStringLiteral("Present.mp3"))));

    // The music folder is now a place not even root writes (/sys, whose top holds only
    // folders): the dialog opens there, and saving says why it failed.
    ASSERT_TRUE(QDir(desktop.home()).rename(QStringLiteral("Music"), QStringLiteral("Music.saved")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/sys"), music));
    desktop.click(saveButton);
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(dialogTitle) != 0; }, tunelix::test::kPatienceMs));
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return desktop.activeWindow() == desktop.window(dialogTitle); }, tunelix::test::kPatienceMs));
    desktop.key(QStringLiteral("Return"));
    if (!XDesktop::waitFor(
            [&] { return desktop.window(QStringLiteral("Tunelix")) != 0; }, tunelix::test::kPatienceMs)) {
        const QString file = QDir::temp().filePath(QStringLiteral("gui_desktop_test-save.png"));
        desktop.screenshot().save(file);
        ADD_FAILURE() << "no error box; the screen: " << file.toStdString();
    }
    stop(tunelix);
}

// Automatic download switches off when it is switched off, with the selected file
// missing or there, and switching off starts nothing; after Stop the main window no
// longer says what played.
TEST(DeadEnds, AutomaticDownloadSwitchesOffAndStopClearsThePlayingText)
{
    XDesktop desktop;
    ClientFolder client;
    client.serving.stallMs = 600'000; // the missing file stays missing
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const QRect main = desktop.geometry(desktop.window(kMain));
    const QRect autoButton(kAutoDownloadButton - QPoint(11, 10), QSize(22, 20));
    auto button = [&] { return shown(desktop, main, autoButton); };
    auto label = [&] { return shown(desktop, main, kPlayLabel); };

    clickAt(desktop, main, nameCell(1)); // "Fetched", missing
    desktop.moveTo(main.topLeft() + kResting);
    ASSERT_TRUE(XDesktop::waitFor([&] { return !button().isNull(); }, tunelix::test::kPatienceMs));
    const QImage off = button();
    const QImage idle = label();

    // On and off with the missing file selected.
    clickAt(desktop, main, kAutoDownloadButton);
    ASSERT_TRUE(XDesktop::waitFor([&] { return button() != off; }, tunelix::test::kPatienceMs)) << "not switched on";
    const QImage on = button();
    clickAt(desktop, main, kAutoDownloadButton);
    EXPECT_TRUE(XDesktop::waitFor([&] { return button() == off; }, tunelix::test::kPatienceMs))
        << "still on after switching off with the file missing";

    // On again, then off with a present file selected: nothing starts playing.
    clickAt(desktop, main, kAutoDownloadButton);
    ASSERT_TRUE(XDesktop::waitFor([&] { return button() == on; }, tunelix::test::kPatienceMs));
    clickAt(desktop, main, nameCell(0)); // "Present"
    clickAt(desktop, main, kAutoDownloadButton);
    ASSERT_TRUE(XDesktop::waitFor([&] { return button() == off; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(label(), idle) << "switching off started playback";

    // Switched on while nothing plays, it plays the present file; Stop then switches off
    // and the text no longer names the song.
    clickAt(desktop, main, kAutoDownloadButton);
    ASSERT_TRUE(XDesktop::waitFor([&] { return label() != idle; }, tunelix::test::kPatienceMs)) << "nothing plays";
    clickAt(desktop, main, kStopItem);
    EXPECT_TRUE(XDesktop::waitFor([&] { return button() == off; }, tunelix::test::kPatienceMs));
    EXPECT_TRUE(XDesktop::waitFor([&] { return label() == idle; }, tunelix::test::kPatienceMs))
        << "still says what played after Stop";
    stop(tunelix);
}

// A row fetched by the automatic walk shows the downloaded mark as soon as its file is
// in place, without anything else repainting the list.
TEST(DeadEnds, ARowFetchedByTheAutomaticWalkShowsItsNewMark)
{
    XDesktop desktop;
    ClientFolder client;
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"));
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const QRect main = desktop.geometry(desktop.window(kMain));
    desktop.moveTo(main.topLeft() + kResting);
    // Row 1 ("Fetched") shows that it is not downloaded.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return showsNotDownloadedMark(shown(desktop, main, kStateColumn)); }, tunelix::test::kPatienceMs));

    // Row 0 is selected: switching on plays it, and the walk fetches row 1.
    clickAt(desktop, main, kAutoDownloadButton);
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return QFileInfo::exists(client.ringFile(QStringLiteral("Fetched.mp3"))); }, tunelix::test::kPatienceMs))
        << "the walk did not fetch the missing file";
    if (!XDesktop::waitFor(
            [&] { return !showsNotDownloadedMark(shown(desktop, main, kStateColumn)); }, tunelix::test::kPatienceMs)) {
        const QString file = QDir::temp().filePath(QStringLiteral("gui_desktop_test-marks.png"));
        desktop.screenshot().copy(main).save(file);
        ADD_FAILURE() << "the fetched row still shows the not-downloaded mark; the window: " << file.toStdString();
    }
    stop(tunelix);
}

namespace {

// One object as an AT-SPI client reads it.
struct Accessible
{
    int depth = 0;
    QString role;
    QString name;
    QStringList states;
    QStringList actions;
};

// The window `window` of the client as a screen reader sees it (tests/gui/atspi_reader.py
// over the test's own session bus); empty while the reader cannot find it.
std::vector<Accessible> readWindow(const XDesktop &desktop, const test::SessionBus &bus, const QString &window)
{
    QProcess reader;
    reader.setProcessEnvironment(bus.environment(desktop.environment()));
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(
        QStringLiteral(TUNELIX_SOURCE_DIR "/tests/gui/atspi_reader.py"), { QStringLiteral("tunelix"), window });
    if (!reader.waitForFinished(tunelix::test::kPatienceMs) || reader.exitStatus() != QProcess::NormalExit
        || reader.exitCode() != 0)
        return {};
    std::vector<Accessible> objects;
    for (const QByteArray &line : reader.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        Accessible a;
        a.depth = o.value(QStringLiteral("depth")).toInt();
        a.role = o.value(QStringLiteral("role")).toString();
        a.name = o.value(QStringLiteral("name")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("states")).toArray())
            a.states << v.toString();
        for (const QJsonValue &v : o.value(QStringLiteral("actions")).toArray())
            a.actions << v.toString();
        objects.push_back(a);
    }
    return objects;
}

const Accessible *named(const std::vector<Accessible> &objects, const QString &name)
{
    for (const Accessible &a : objects) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

std::string describe(const std::vector<Accessible> &objects)
{
    QString text;
    for (const Accessible &a : objects)
        text += QString(a.depth * 2, QLatin1Char(' ')) + a.role + QStringLiteral(" \"") + a.name
            + QStringLiteral("\" [") + a.states.join(QLatin1Char(',')) + QStringLiteral("]\n");
    return text.toStdString();
}

} // namespace

// Through a real AT-SPI client (pyatspi) on the test's own session bus: every control of
// the main window has its name, role and state; then a ringtone is played with the
// keyboard alone, and the reader hears what plays.
TEST(Accessibility, TheMainWindowReadsAloudAndPlaysByKeyboardAlone)
{
    test::SessionBus bus;
    XDesktop desktop;
    ClientFolder client;
    QProcessEnvironment env = bus.environment({});
    // The toolkit's bridge is on without waiting for a screen reader to ask for it.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"), 1, env);
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    const unsigned long mainWindow = desktop.window(kMain);

    std::vector<Accessible> seen;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            seen = readWindow(desktop, bus, kMain);
            return named(seen, QStringLiteral("Play")) != nullptr;
        },
        tunelix::test::kPatienceMs))
        << "the reader does not see the main window:\n"
        << describe(seen);

    const struct
    {
        const char *name;
        const char *role;
    } controls[] = {
        { "退出", "push button" },
        { "最小化", "push button" },
        { "关于", "push button" },
        { "播放和列表", "tool bar" },
        { "停止", "radio button" },
        { "播放", "radio button" },
        { "流行铃声", "radio button" },
        { "经典铃声", "radio button" },
        { "Play", "label" },
        { "铃声列表", "table" },
        { "输入铃声名称", "text" },
        { "搜索", "push button" },
        { "打开文件夹", "push button" },
        { "自动下载", "check box" },
    };
    for (const auto &c : controls) {
        const Accessible *a = named(seen, QString::fromUtf8(c.name));
        if (!a) {
            ADD_FAILURE() << "no control named " << c.name << " in:\n" << describe(seen);
            continue;
        }
        EXPECT_EQ(a->role.toStdString(), c.role) << c.name;
        EXPECT_TRUE(a->states.contains(QStringLiteral("showing"))) << c.name;
    }
    // States: the selected toolbar item is checked, the toggle is off and can be toggled.
    if (const Accessible *stopItem = named(seen, QStringLiteral("停止"))) {
        EXPECT_TRUE(stopItem->states.contains(QStringLiteral("checked"))) << describe(seen);
    }
    if (const Accessible *toggle = named(seen, QStringLiteral("自动下载"))) {
        EXPECT_FALSE(toggle->states.contains(QStringLiteral("checked")));
        EXPECT_TRUE(toggle->states.contains(QStringLiteral("focusable")));
        EXPECT_TRUE(toggle->actions.contains(QStringLiteral("Toggle")))
            << toggle->actions.join(QLatin1Char(',')).toStdString();
    }
    // No nameless control nobody can tell apart (the panels are plain fillers).
    const QStringList controlRoles { QStringLiteral("push button"), QStringLiteral("radio button"),
        QStringLiteral("check box"), QStringLiteral("tool bar"), QStringLiteral("table"), QStringLiteral("text"),
        QStringLiteral("label") };
    for (const Accessible &a : seen) {
        if (controlRoles.contains(a.role) && a.states.contains(QStringLiteral("showing"))) {
            EXPECT_FALSE(a.name.isEmpty()) << "a " << a.role.toStdString() << " without a name:\n" << describe(seen);
        }
    }

    // The keyboard alone: the list has it; Home, then Enter plays the first row.
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.activeWindow() == mainWindow; }, tunelix::test::kPatienceMs));
    desktop.key(QStringLiteral("Home"));
    desktop.key(QStringLiteral("Return"));
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kSong) != 0; }, tunelix::test::kPatienceMs))
        << "Enter did not play";
    EXPECT_TRUE(XDesktop::waitFor(
        [&] {
            seen = readWindow(desktop, bus, kMain);
            return named(seen, QStringLiteral("Playing: Present")) != nullptr;
        },
        tunelix::test::kPatienceMs))
        << describe(seen);
    // Esc closes the song window; the main window has the keyboard again.
    ASSERT_TRUE(
        XDesktop::waitFor([&] { return desktop.activeWindow() == desktop.window(kSong); }, tunelix::test::kPatienceMs));
    desktop.key(QStringLiteral("Escape"));
    EXPECT_TRUE(XDesktop::waitFor([&] { return desktop.window(kSong) == 0; }, tunelix::test::kPatienceMs));
    stop(tunelix);
}

// The user's language, through the same AT-SPI reader: an English locale, or --lang en
// under a Chinese one, gives English names to every control; --lang zh or a LANGUAGE list
// that names Chinese first gives the Chinese ones. The catalogue's names stay as they are.
// Qt's own "Save to" dialog speaks the same language as the program, whatever the locale.
TEST(Accessibility, TheMainWindowSpeaksTheUsersLanguage)
{
    const struct
    {
        const char *language;
        const char *lang;
        QStringList arguments;
        bool english;
        bool saveDialog; // also open Qt's save dialog
    } runs[] = {
        { "", "en_US.UTF-8", {}, true, false },
        { "", "zh_CN.UTF-8", { QStringLiteral("--lang"), QStringLiteral("en") }, true, true },
        { "fr:en_GB", "de_DE.UTF-8", {}, true, false },
        { "", "en_US.UTF-8", { QStringLiteral("--lang=zh") }, false, true },
        { "zh_CN:en", "en_US.UTF-8", {}, false, false },
    };
    const struct
    {
        const char *english;
        const char *chinese;
        const char *role;
    } controls[] = {
        { "Quit", "退出", "push button" },
        { "Minimise", "最小化", "push button" },
        { "About", "关于", "push button" },
        { "Playback and lists", "播放和列表", "tool bar" },
        { "Stop", "停止", "radio button" },
        { "Play", "播放", "radio button" },
        { "Popular ringtones", "流行铃声", "radio button" },
        { "Classic ringtones", "经典铃声", "radio button" },
        { "Ringtone list", "铃声列表", "table" },
        { "Type a ringtone name", "输入铃声名称", "text" },
        { "Search", "搜索", "push button" },
        { "Open folder", "打开文件夹", "push button" },
        { "Automatic download", "自动下载", "check box" },
    };
    test::SessionBus bus;
    XDesktop desktop;
    ClientFolder client;
    for (const auto &run : runs) {
        SCOPED_TRACE(std::string("LANGUAGE=") + run.language + " LANG=" + run.lang + ' '
            + run.arguments.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment env = bus.environment({});
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(run.lang));
        if (*run.language)
            env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(run.language));
        auto tunelix = client.start(desktop, QStringLiteral("tunelix"), 1, env, run.arguments);
        Stopper stopTunelix { tunelix };
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));

        std::vector<Accessible> seen;
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                seen = readWindow(desktop, bus, kMain);
                return named(seen, QString::fromUtf8(run.english ? controls[0].english : controls[0].chinese))
                    != nullptr;
            },
            tunelix::test::kPatienceMs))
            << "the reader does not see the main window:\n"
            << describe(seen);
        // What plays: nothing yet.
        const Accessible *playing
            = named(seen, run.english ? QStringLiteral("Nothing playing") : QStringLiteral("Play"));
        EXPECT_TRUE(playing && playing->role == QLatin1String("label")) << describe(seen);
        for (const auto &c : controls) {
            const QString name = QString::fromUtf8(run.english ? c.english : c.chinese);
            const Accessible *a = named(seen, name);
            if (!a) {
                ADD_FAILURE() << "no control named " << name.toStdString() << " in:\n" << describe(seen);
                continue;
            }
            EXPECT_EQ(a->role.toStdString(), c.role) << name.toStdString();
            // Never the other language's name (the Chinese window's "Play" label excepted,
            // whose text has always been English).
            const QString other = QString::fromUtf8(run.english ? c.chinese : c.english);
            if (other != QLatin1String("Play")) {
                EXPECT_EQ(named(seen, other), nullptr) << describe(seen);
            }
        }
        if (run.english) {
            static const QRegularExpression han(QStringLiteral("\\p{Han}"));
            for (const Accessible &a : seen)
                EXPECT_FALSE(han.match(a.name).hasMatch()) << "Chinese in English: " << a.name.toStdString();
        }
        if (run.saveDialog) {
            ASSERT_TRUE(openSongWindow(desktop, desktop.window(kMain), 0, 1));
            const QRect song = desktop.geometry(desktop.window(kSong));
            desktop.click(song.topLeft() + QPoint(1 + 315 + 12, 31 + 115 + 12)); // "Save to"
            const QString title = run.english ? QStringLiteral("Save to") : QStringLiteral("FilePath");
            ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(title) != 0; }, tunelix::test::kPatienceMs))
                << title.toStdString();
            // Qt's buttons: "&Save" and "Cancel", or "保存(&S)" and "取消".
            const QString save = run.english ? QStringLiteral("Save") : QStringLiteral("保存");
            const QString cancel = run.english ? QStringLiteral("Cancel") : QStringLiteral("取消");
            const auto hasButton = [&](const QString &name) {
                return std::any_of(seen.begin(), seen.end(), [&](const Accessible &a) {
                    return a.role == QLatin1String("push button") && a.name.startsWith(name);
                });
            };
            EXPECT_TRUE(XDesktop::waitFor(
                [&] {
                    seen = readWindow(desktop, bus, title);
                    return hasButton(save) && hasButton(cancel);
                },
                tunelix::test::kPatienceMs))
                << describe(seen);
            ASSERT_TRUE(XDesktop::waitFor(
                [&] { return desktop.activeWindow() == desktop.window(title); }, tunelix::test::kPatienceMs));
            desktop.key(QStringLiteral("Escape"));
            EXPECT_TRUE(XDesktop::waitFor([&] { return desktop.window(title) == 0; }, tunelix::test::kPatienceMs));
        }
        stop(tunelix);
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) == 0; }, tunelix::test::kPatienceMs));
    }
}

namespace {

// playerctl, a real MPRIS client, asking the client on the test's bus; its trimmed
// output, or empty when it failed.
QString playerctl(const XDesktop &desktop, const test::SessionBus &bus, const QStringList &arguments)
{
    QProcess p;
    p.setProcessEnvironment(bus.environment(desktop.environment()));
    p.start(QStringLiteral("playerctl"), QStringList { QStringLiteral("--player=tunelix") } + arguments);
    if (!p.waitForFinished(tunelix::test::kPatienceMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// The desktop's player controls (MPRIS, through playerctl on the test's own session bus):
// play, pause, next and previous reach the client, and the title and length of what
// plays can be read. Without a session bus the client starts as before.
TEST(MediaKeys, PlayerctlControlsTheClientAndReadsWhatPlays)
{
    XDesktop desktop;
    ClientFolder client;
    {
        QProcessEnvironment noBus;
        noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        auto alone = client.start(desktop, QStringLiteral("tunelix"), 1, noBus);
        Stopper stopAlone { alone };
        EXPECT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs))
            << "no window without a session bus";
        stop(alone);
        ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) == 0; }, tunelix::test::kPatienceMs));
    }

    test::SessionBus bus;
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"), 1, bus.environment({}));
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    auto status = [&] { return playerctl(desktop, bus, { QStringLiteral("status") }); };
    auto title = [&] { return playerctl(desktop, bus, { QStringLiteral("metadata"), QStringLiteral("xesam:title") }); };
    QString last;
    auto becomes = [&](const std::function<QString()> &read, const QString &wanted) {
        return XDesktop::waitFor(
            [&] {
                last = read();
                return last == wanted;
            },
            tunelix::test::kPatienceMs);
    };
    ASSERT_TRUE(becomes(status, QStringLiteral("Stopped"))) << last.toStdString();

    playerctl(desktop, bus, { QStringLiteral("play") }); // the current row, "Present"
    EXPECT_TRUE(becomes(status, QStringLiteral("Playing"))) << last.toStdString();
    EXPECT_TRUE(becomes(title, QStringLiteral("Present"))) << last.toStdString();
    const qint64 lengthUs
        = playerctl(desktop, bus, { QStringLiteral("metadata"), QStringLiteral("mpris:length") }).toLongLong();
    EXPECT_NEAR(double(lengthUs), 60e6, 0.5e6);

    playerctl(desktop, bus, { QStringLiteral("pause") });
    EXPECT_TRUE(becomes(status, QStringLiteral("Paused"))) << last.toStdString();
    playerctl(desktop, bus, { QStringLiteral("play-pause") });
    EXPECT_TRUE(becomes(status, QStringLiteral("Playing"))) << last.toStdString();

    // Next: the row below, missing, is fetched and then plays.
    playerctl(desktop, bus, { QStringLiteral("next") });
    EXPECT_TRUE(becomes(title, QStringLiteral("Fetched"))) << last.toStdString();
    EXPECT_TRUE(becomes(status, QStringLiteral("Playing"))) << last.toStdString();
    playerctl(desktop, bus, { QStringLiteral("previous") });
    EXPECT_TRUE(becomes(title, QStringLiteral("Present"))) << last.toStdString();
    playerctl(desktop, bus, { QStringLiteral("stop") });
    EXPECT_TRUE(becomes(status, QStringLiteral("Stopped"))) << last.toStdString();
    stop(tunelix);
}

// A file every mirror refuses for good (404): the song window says what failed, and the
// client does not ask the mirror again by itself (before, every 15 s for ever).
TEST(DeadEnds, AFileEveryMirrorRefusesSaysWhyAndIsNotFetchedAgain)
{
    test::SessionBus bus;
    XDesktop desktop;
    ClientFolder client;
    client.serving.status = 404;
    QProcessEnvironment env = bus.environment({});
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    auto tunelix = client.start(desktop, QStringLiteral("tunelix"), 1, env);
    Stopper stopTunelix { tunelix };
    ASSERT_TRUE(XDesktop::waitFor([&] { return desktop.window(kMain) != 0; }, tunelix::test::kPatienceMs));
    ASSERT_TRUE(openSongWindow(desktop, desktop.window(kMain), 1, 1)); // "Fetched"

    std::vector<Accessible> seen;
    const auto says = [&](const QString &text) {
        return std::any_of(seen.begin(), seen.end(), [&](const Accessible &a) { return a.name.contains(text); });
    };
    EXPECT_TRUE(XDesktop::waitFor(
        [&] {
            seen = readWindow(desktop, bus, kSong);
            return says(QStringLiteral("下载失败：HTTP 404"));
        },
        tunelix::test::kPatienceMs))
        << describe(seen);
    ASSERT_GE(client.requests.load(), 1);
    // Longer than the pause after which a passing failure is tried again (15 s).
    const int asked = client.requests.load();
    EXPECT_FALSE(XDesktop::waitFor([&] { return client.requests.load() > asked; }, 25'000))
        << "the refused file was fetched again";
    stop(tunelix);
}
