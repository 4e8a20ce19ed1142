#include "kelvox/UpdateFrm.h"

#include "platform/SafeFolder.h"
#include "rowset/RowsetWriter.h"
#include "skin/ErrorBox.h"
#include "support/CatalogueBuilder.h"
#include "support/LoopbackServer.h"
#include "support/NginxServer.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/ManifestSignature.h"
#include "update/ManifestTrust.h"
#include "update/Publish.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tunelix;
using kelvox::TUpdateFrm;

namespace {

using test::dailyRow;
using test::kProgram;
using test::manifestFor;

// A program folder with a catalogue and the release server; each test changes what it
// needs before the window starts.
class UpdateWindow : public test::ReleaseServerTest
{
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        // The temporary folder has no frame pictures; their error must not block.
        previousSkinHandler = skin::setErrorHandler([this](QWidget *, const QString &m) { skinErrors << m; });
        catalogue::CatalogueRow old = test::sampleRow(1, QStringLiteral("old.mp3"));
        old.bookId = 4;
        old.isNew = 1;
        test::writeCatalogue(folder.folder().catalogueDatabase(), { old });
        serveRelease();
    }
    void TearDown() override
    {
        release.store(true);
        window.reset();
        ReleaseServerTest::TearDown();
        skin::setErrorHandler(previousSkinHandler);
    }

    TUpdateFrm &start(const QString &manifestUrl)
    {
        window = std::make_unique<TUpdateFrm>(folder.folder());
        window->setManifestUrl(manifestUrl);
        window->setErrorBox([this](QWidget *, const QString &message) { errors << message; });
        window->setStatusPause(std::chrono::milliseconds(200));
        window->show();
        return *window;
    }
    // Waits until the window has closed itself or shown an error box.
    bool waitForEnd()
    {
        return QTest::qWaitFor(
            [this] { return !window->isVisible() || !errors.isEmpty(); }, tunelix::test::kPatienceMs);
    }

    std::unique_ptr<TUpdateFrm> window;
    QStringList errors;
    QStringList skinErrors;
    skin::ErrorHandler previousSkinHandler;
};

TEST_F(UpdateWindow, FetchesListedFilesMergesAndCloses)
{
    TUpdateFrm &w = start(url("/ver.xml"));
    bool closed = false;
    QObject::connect(&w, &TUpdateFrm::formClosed, [&] { closed = true; });
    EXPECT_EQ(w.Lbl_Speed->text(), QStringLiteral("Lbl_Speed"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kProgram);
    EXPECT_EQ(folder.readFile(QStringLiteral("daily/5.daily")), daily);
    EXPECT_EQ(w.Lbl_Note->text(), QStringLiteral("5.daily"));
    EXPECT_EQ(w.Lbl_Speed->text(), QStringLiteral("%1/%1").arg(daily.size()));
    // The merge showed its rows beside the name: all 2 of the daily file.
    EXPECT_EQ(w.Lbl_Merge->text(), QStringLiteral("合并 2/2"));

    const auto rows = test::readAllRows(folder.folder().catalogueDatabase());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(2).fileName, QStringLiteral("Don't Stop.mp3"));
    EXPECT_EQ(rows.at(3).fileName, QStringLiteral("铃声.mp3"));
    EXPECT_EQ(rows.at(3).isNew, 1);
    EXPECT_EQ(rows.at(1).isNew, -1);
}

// The manifest cannot be fetched: no box (a server that is down is no news at every close
// of the day), a moment in the status line, then the window ends with status 1; nothing
// else is looked at, not even a ver.xml of an earlier run.
struct SilentCase
{
    const char *name;
    int status; // the manifest route's answer
    bool deadServer; // nothing listens at the address
    bool noLength; // the route answers without Content-Length
};

class ManifestUnavailable : public UpdateWindow, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P(ManifestUnavailable, SaysSoInTheStatusLineAndTouchesNothing)
{
    const SilentCase &c = GetParam();
    const QByteArray earlier
        = manifestFor({ { url("/files/tunelix"), QStringLiteral("tunelix"), QString(), test::md5Hex(kProgram) },
            { QString(), QStringLiteral("9.daily"), QStringLiteral("daily\\"), QString() } });
    folder.writeFile(QStringLiteral("ver.xml"), earlier);
    test::writeDaily(folder, QStringLiteral("daily/9.daily"), { dailyRow(9, QStringLiteral("x.mp3")) });
    manifestStatus = c.status;
    server.server().Get("/chunked.xml", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/xml", [this](size_t offset, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write(manifest.constData(), size_t(manifest.size()));
            else
                sink.done();
            return true;
        });
    });

    QString address = url(c.noLength ? "/chunked.xml" : "/ver.xml");
    if (c.deadServer)
        address = QStringLiteral("http://127.0.0.1:%1/ver.xml").arg(test::NginxServer::freePort());
    TUpdateFrm &w = start(address);
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(w.Lbl_Note->text(), QStringLiteral("无法连接更新服务器"));
    EXPECT_EQ(w.exitStatus(), 1);
    EXPECT_EQ(folder.readFile(QStringLiteral("ver.xml")), earlier);
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("tunelix"))));
    const auto rows = test::readAllRows(folder.folder().catalogueDatabase());
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(1).isNew, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestUnavailable,
    ::testing::Values(SilentCase { "unreachable", 200, true, false }, SilentCase { "not_found", 404, false, false },
        SilentCase { "unauthorised_page_not_saved", 401, false, false },
        SilentCase { "no_content_length", 200, false, true }),
    [](const auto &info) { return std::string(info.param.name); });

// A refused update is shown in plain words, then the window goes; status 1.
struct RefusalCase
{
    const char *name;
    bool keyWithoutSignature; // a key is configured, but the server has no signature;
                              // else the server sends another program than the manifest lists
    const char *plainWords; // what the box says
    const char *reason; // the technical reason after it
};

class UpdateRefused : public UpdateWindow, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(UpdateRefused, ShowsABoxInPlainWordsAndCloses)
{
    const RefusalCase &c = GetParam();
    if (c.keyWithoutSignature)
        folder.writeFile(
            QString::fromLatin1(update::kUpdateKeyFileName), update::SigningKey::generate().publicKey().pem());
    else
        manifest = manifestFor(
            { { url("/files/tunelix"), QStringLiteral("tunelix"), QString(), test::md5Hex("another program") } });
    TUpdateFrm &w = start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QString::fromUtf8(c.plainWords))) << errors.front().toStdString();
    EXPECT_TRUE(errors.front().contains(QLatin1String(c.reason))) << errors.front().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, tunelix::test::kPatienceMs));
    EXPECT_EQ(w.exitStatus(), 1);
    EXPECT_FALSE(w.updateFailed());
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("tunelix"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateRefused,
    ::testing::Values(RefusalCase { "unsigned_manifest", true, "更新清单没有通过安全检查", "signature" },
        RefusalCase { "file_not_as_listed", false, "与发布者签名的内容不符", "differs from the manifest's" }),
    [](const auto &info) { return std::string(info.param.name); });

// Another updater holds the program folder: a moment in the status line, nothing fetched.
TEST_F(UpdateWindow, AnotherUpdaterRunningIsSaidInTheStatusLineAndNothingIsFetched)
{
    const auto held = FileLock::tryAcquire(SafeFolder::open(folder.folder().root(), folder.folder().root()),
        QString::fromLatin1(update::kUpdateLockFileName));
    ASSERT_TRUE(held);
    TUpdateFrm &w = start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(w.Lbl_Note->text(), QStringLiteral("另一个更新程序正在运行"));
    EXPECT_EQ(w.exitStatus(), 1);
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("tunelix"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("ver.xml"))));
}

// Errors of the update step: one box with the message, the window stays open, and what
// came before the error stays done.
TEST_F(UpdateWindow, ManifestThatIsNoRecordsetShowsTheErrorAndLeavesTheWindowOpen)
{
    manifest = QByteArray("<html><body>Welcome to our server</body></html>");
    TUpdateFrm &w = start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QLatin1String("ver.xml"))) << errors.front().toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.updateFailed());
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("tunelix"))));
    EXPECT_EQ(test::readAllRows(folder.folder().catalogueDatabase()).at(1).isNew, 1);
    // Nothing more happens afterwards: no second box, the window stays.
    QTest::qWait(700);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(UpdateWindow, DatabaseErrorAfterTheFilePassKeepsTheFetchedFiles)
{
    QFile::remove(folder.folder().catalogueDatabase());
    TUpdateFrm &w = start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QLatin1String("local.mdb"))) << errors.front().toStdString();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kProgram);
}

TEST_F(UpdateWindow, ProgressShowsWhileAFetchRunsAndClosingStopsIt)
{
    manifest = manifestFor({ { url("/slow.bin"), QStringLiteral("big.bin"), QString(), QStringLiteral("0") } });
    TUpdateFrm &w = start(url("/ver.xml"));
    // The window's own thread stays free: the snapshot of the running fetch arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Lbl_Speed->text() == QStringLiteral("100/%1").arg(kProgram.size()); },
        tunelix::test::kPatienceMs))
        << w.Lbl_Speed->text().toStdString();
    EXPECT_EQ(w.Lbl_Note->text(), QStringLiteral("big.bin"));
    EXPECT_EQ(w.Up_ProgressBar->maximum(), kProgram.size());
    EXPECT_EQ(w.Up_ProgressBar->value(), 100);
    w.move(w.pos() + QPoint(-20, -20)); // can be moved meanwhile

    w.close(); // aborts the fetch and joins the update thread, then fades out
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, tunelix::test::kPatienceMs));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("big.bin"))));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(test::readAllRows(folder.folder().catalogueDatabase()).at(1).isNew, 1);
}

} // namespace

namespace {

// The whole run against a real nginx on 127.0.0.1: HEAD and GET over HTTP/1.0 as a
// real server answers them.
TEST(UpdateAgainstNginx, FetchesAndMerges)
{
    QApplication::setQuitOnLastWindowClosed(false);
    const skin::ErrorHandler previous = skin::setErrorHandler([](QWidget *, const QString &) {});
    test::TempProgramFolder www;
    test::TempProgramFolder folder;
    test::writeCatalogue(folder.folder().catalogueDatabase(), {});
    test::NginxServer nginx(www.folder().root(), { { "", "" } });
    nginx.start();
    const auto url = [&](const char *path) { return QString::fromStdString(nginx.url(0, path)); };

    const QByteArray dailyXml
        = rowset::rowsetToXml(update::dailyRowset({ dailyRow(7, QStringLiteral("Don't Stop.mp3")) }));
    www.writeFile(QStringLiteral("files/tunelix"), kProgram);
    www.writeFile(QStringLiteral("files/12.daily"), dailyXml);
    test::writeManifest(www,
        { { url("/files/tunelix"), QStringLiteral("tunelix"), QString(), test::md5Hex(kProgram) },
            { url("/files/12.daily"), QStringLiteral("12.daily"), QStringLiteral("daily\\"),
                test::md5Hex(dailyXml) } });

    QStringList errors;
    TUpdateFrm w(folder.folder());
    w.setManifestUrl(url("/ver.xml"));
    w.setErrorBox([&](QWidget *, const QString &m) { errors << m; });
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible() || !errors.isEmpty(); }, tunelix::test::kPatienceMs));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kProgram);
    const auto rows = test::readAllRows(folder.folder().catalogueDatabase());
    ASSERT_EQ(rows.count(7), 1u);
    EXPECT_EQ(rows.at(7).bookId, 12);
    EXPECT_EQ(rows.at(7).isNew, 1);
    skin::setErrorHandler(previous);
}

// The program killed in the middle of a fetch leaves the old file whole.
TEST(KilledUpdater, LeavesNoHalfWrittenFile)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kelvox");
    ASSERT_TRUE(QFile::exists(program));
    test::TempProgramFolder folder;
    test::writeCatalogue(folder.folder().catalogueDatabase(), {});
    ASSERT_TRUE(QFile::copy(program, folder.path(QStringLiteral("kelvox"))));
    QFile::setPermissions(
        folder.path(QStringLiteral("kelvox")), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    folder.writeFile(QStringLiteral("big.bin"), QByteArray("the old content"));

    std::atomic<bool> bodyStarted { false };
    std::atomic<bool> release { false };
    test::LoopbackServer server;
    server.server().Get("/big.bin", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(
            size_t(kProgram.size()), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0) {
                    sink.write(kProgram.constData(), 50000);
                    return true;
                }
                bodyStarted.store(true);
                for (int i = 0; i < 1200 && !release.load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return false;
            });
    });
    QByteArray manifest;
    server.server().Get("/ver.xml", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(manifest.constData(), size_t(manifest.size())), "text/xml");
    });
    server.start();
    manifest = rowset::rowsetToXml(update::manifestRowset({ { QString::fromStdString(server.url("/big.bin")),
        QStringLiteral("big.bin"), QString(), QStringLiteral("0") } }));

    QProcess kelvox;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVOX_MANIFEST_URL"), QString::fromStdString(server.url("/ver.xml")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    kelvox.setProcessEnvironment(env);
    kelvox.start(folder.path(QStringLiteral("kelvox")), {});
    ASSERT_TRUE(kelvox.waitForStarted(tunelix::test::kPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodyStarted.load(); }, tunelix::test::kPatienceMs));
    kelvox.kill();
    ASSERT_TRUE(kelvox.waitForFinished(tunelix::test::kPatienceMs));
    release.store(true);
    EXPECT_EQ(folder.readFile(QStringLiteral("big.bin")), QByteArray("the old content"));
}

} // namespace

namespace {

// Snapshots cross threads coalesced and may arrive late: a snapshot of an earlier
// fetch must never overwrite the display of a later one.
// The merge's progress: rows of the rows in the file, the bar following them; a file
// whose rows could not be counted shows the rows done and a busy bar.
TEST(UpdateProgress, MergeShowsRowsOfTheFile)
{
    test::TempProgramFolder folder;
    TUpdateFrm w(folder.folder());
    w.showMergeProgress({ QStringLiteral("1.daily"), 1024, 10064 });
    EXPECT_EQ(w.Lbl_Note->text(), QStringLiteral("1.daily"));
    EXPECT_EQ(w.Lbl_Merge->text(), QStringLiteral("合并 1024/10064"));
    EXPECT_EQ(w.Up_ProgressBar->maximum(), 10064);
    EXPECT_EQ(w.Up_ProgressBar->value(), 1024);
    w.showMergeProgress({ QStringLiteral("2.daily"), 300, 0 });
    EXPECT_EQ(w.Lbl_Merge->text(), QStringLiteral("合并 300"));
    EXPECT_EQ(w.Up_ProgressBar->maximum(), 0);
}

TEST(UpdateProgress, LateSnapshotOfAnEarlierFetchIsDropped)
{
    test::TempProgramFolder folder;
    TUpdateFrm w(folder.folder());
    w.Kelvox_HttpCliDocData({ 2, 10, 40 });
    EXPECT_EQ(w.Lbl_Speed->text(), QStringLiteral("10/40"));
    EXPECT_EQ(w.Up_ProgressBar->maximum(), 40);
    EXPECT_EQ(w.Up_ProgressBar->value(), 10);
    w.Kelvox_HttpCliDocData({ 1, 900, 1000 });
    EXPECT_EQ(w.Lbl_Speed->text(), QStringLiteral("10/40"));
    w.Kelvox_HttpCliDocData({ 3, qint64(5) << 32, qint64(6) << 32 }); // beyond the bar's int range
    EXPECT_EQ(w.Lbl_Speed->text(), QStringLiteral("%1/%2").arg(qint64(5) << 32).arg(qint64(6) << 32));
    EXPECT_GT(w.Up_ProgressBar->maximum(), 0);
    EXPECT_EQ(double(w.Up_ProgressBar->value()) / w.Up_ProgressBar->maximum(), 5.0 / 6.0);
}

} // namespace
