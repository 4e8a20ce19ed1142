// The real programs on a real X desktop (Xvfb, openbox, a tray), driven with real mouse
// input and checked with the X tools: what the offscreen window tests cannot see.
// Stacking, placement on the screen, drags, a second start.
#include "extlib/LinkCodec.h"
#include "support/CatalogueBuilder.h"
#include "support/Mp3Fixture.h"
#include "support/Patience.h"
#include "support/RawHttpServer.h"
#include "support/TempProgramFolder.h"
#include "support/XDesktop.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// A program folder with the client, the updater, the skin and a catalogue of two rows:
// row 0 (FileID 3) "Present", its file in Ring/; row 1 (FileID 2) "Fetched", missing,
// served by a loopback server of this test.
class ClientFolder
{
public:
    ClientFolder()
    {
        QDir().mkpath(folder.path(QStringLiteral("Ring")));
        test::writeMp3(folder.path(QStringLiteral("Ring/Present.mp3")), 60.0, 440);
        test::writeMp3(m_source.filePath(QStringLiteral("Fetched.mp3")), 60.0, 660);
        m_body = readAll(m_source.filePath(QStringLiteral("Fetched.mp3"))).toStdString();
        server = std::make_unique<test::RawHttpServer>([this](const test::RawRequest &r, test::RawConnection &c) {
            test::RawHttpServer::serveFile(r, c, m_body);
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
        test::writeCatalogue(folder.folder().catalogueDatabase(), { present, fetched });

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

    // Starts `program` (tunelix or kelvox) of this folder on `desktop`.
    std::unique_ptr<QProcess> start(
        const XDesktop &desktop, const QString &program, int scale = 1, const QProcessEnvironment &extra = {}) const
    {
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        env.insert(QStringLiteral("TUNELIX_AUDIO_OUTPUT"), QStringLiteral("silent"));
        if (scale != 1)
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(folder.path(program), {});
        if (!process->waitForStarted(tunelix::test::kPatienceMs))
            throw std::runtime_error("the program did not start");
        return process;
    }

    test::TempProgramFolder folder;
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

// Wholly on the screen where it fits; a window taller or wider than the screen keeps its
// title band (its top-left corner) on it and starts at the screen's edge.
bool placedOnScreen(const QRect &window, const QSize &screen)
{
    const bool fitsAcross = window.width() <= screen.width();
    const bool fitsDown = window.height() <= screen.height();
    const bool across = fitsAcross ? window.left() >= 0 && window.right() < screen.width() : window.left() == 0;
    const bool down = fitsDown ? window.top() >= 0 && window.bottom() < screen.height() : window.top() == 0;
    return across && down;
}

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
    // 1066 pixels high on a 1000-pixel screen: its title band at the top (it opened at
    // y = -34 before).
    EXPECT_EQ(main.size(), QSize(345 * s, 533 * s));
    EXPECT_TRUE(placedOnScreen(main, desktop.screenSize())) << "main " << text(main);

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
