// The client's main window with the real download queue: a double-click on a row
// whose file is missing downloads it from a loopback server, shows "Download-" + its
// name meanwhile, marks the row and hides the label when the file is verified.
#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/DownloadWiring.h"
#include "client/MainFrm.h"
#include "client/MainFrmTray.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "extlib/LinkCodec.h"
#include "skin/CheckPictureButton.h"
#include "skin/GlowLabel.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/QtPrinters.h"
#include "support/RawHttpServer.h"
#include "support/TempProgramFolder.h"
#include "support/WindowStandIns.h"
#include "transfer/TransmitManager.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tunelix;

namespace {

// Row `id` of the catalogue: `body` under `name`, to be had from `url` alone.
catalogue::CatalogueRow servedRow(qint32 id, const QString &name, const std::string &body, const std::string &url)
{
    auto row = test::sampleRow(id, name);
    row.fileSize = int(body.size());
    row.md5Code = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Md5).toHex());
    row.webLinks[0] = QString::fromLatin1(extlib::encodeLink(QByteArray::fromStdString(url), extlib::linkKey(id)));
    return row;
}

// Makes every change of a row of the catalogue at `path` fail, as a file the client may
// read but not write would.
void refuseRowChanges(const QString &path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("create trigger NoChange before update on RngFileInfo "
                                              "begin select raise(abort, 'the catalogue is read-only'); end")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
}

// The client's window over `folder`'s catalogue as the program composes it: the real
// download queue, the status popup, and playback stood in as the window expects (a missing
// file checks the automatic-download button; no sound).
struct ClientWindow
{
    explicit ClientWindow(const ProgramFolder &folder, transfer::EngineSettings settings = {})
        : context { folder, std::move(settings), playback::OutputMode::Silent }
        , data { folder.catalogueDatabase() }
        , wiring(context, data)
        , playback { context, data }
        , frm(std::make_unique<client::TmainFrm>(context, data, playback, wiring))
        , popup(folder)
    {
        frm->quitApplication = [] {};
        frm->setStatusPopup(&popup);
        frm->FormCreate();
    }

    client::ClientContext context;
    catalogue::TTxDataModule data;
    client::DownloadWiring wiring;
    test::StandInPlayer playback;
    std::unique_ptr<client::TmainFrm> frm;
    client::TRightBtmMsgDlgFrm popup;
};

} // namespace

TEST(ClientDownload, DoubleClickOnAMissingFileDownloadsItAndMarksTheRow)
{
    const std::string body(345678, 'z');
    test::RawHttpServer server([&](const test::RawRequest &r, auto &c) { test::RawHttpServer::serveFile(r, c, body); });
    test::TempProgramFolder folder;
    const auto row = servedRow(42, QStringLiteral("answer.mp3"), body, server.url("/answer.mp3"));
    test::writeCatalogue(
        folder.folder().catalogueDatabase(), { row, test::sampleRow(41, QStringLiteral("other.mp3")) });

    ClientWindow client(folder.folder());
    auto &[context, data, wiring, playback, frm, popup] = client;
    ASSERT_NE(wiring.queue(), nullptr);
    data.qry1()->setCurrentIndex(0); // FileID 42, the highest
    frm->wwDBGrid1DblClick(nullptr);

    EXPECT_TRUE(context.AutoDownloadOn.load());
    EXPECT_EQ(frm->downloadLabelText(), QStringLiteral("Download-answer.mp3"));
    EXPECT_TRUE(frm->downloadLabelShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.readRow(42)->fileState == 1; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/answer.mp3")).toStdString(), body);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->downloadLabelShown(); }, tunelix::test::kPatienceMs));
    EXPECT_EQ(playback.plays, 1); // nothing was playing: the current row now plays
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !context.transferEngine.TheTransmitManager(); }, tunelix::test::kPatienceMs));

    // The close route stops and joins the engine before anything is freed.
    frm->FormClose();
    EXPECT_EQ(context.transferEngine.workerCount(), 0);
    frm.reset();
}

// A download that makes no progress (every mirror answers HEAD, then nothing): the
// windows keep their own texts and show the progress after them, and when the download
// is released unfinished they say it will be retried, then count the retries, instead of
// an endless "DownLoading...".
TEST(ClientDownload, ProgressFollowsTheTextsAndAnUnfinishedDownloadSaysItWillBeRetried)
{
    const std::string body(300'000, 'q');
    test::RawFileOptions silent;
    silent.stallMs = 60'000; // the body never comes while the test runs
    test::RawHttpServer server(
        [&](const test::RawRequest &r, auto &c) { test::RawHttpServer::serveFile(r, c, body, silent); });
    test::TempProgramFolder folder;
    auto row = test::sampleRow(42, QStringLiteral("stuck.mp3"));
    row.fileSize = int(body.size());
    row.webLinks[0] = QString::fromLatin1(
        extlib::encodeLink(QByteArray::fromStdString(server.url("/stuck.mp3")), extlib::linkKey(42)));
    test::writeCatalogue(folder.folder().catalogueDatabase(), { row });

    transfer::EngineSettings settings;
    settings.inactivityTimeoutMs = 1500; // released unfinished soon, instead of after 15 s
    ClientWindow client(folder.folder(), settings);
    auto &[context, data, wiring, playback, frm, popup] = client;
    QStringList shown; // what the windows were given to show after their texts
    QObject::connect(frm.get(), &client::TmainFrm::downloadProgressChanged, [&](const QString &t) { shown << t; });

    data.qry1()->setCurrentIndex(0);
    frm->wwDBGrid1DblClick(nullptr);
    const QRegularExpression progress(QStringLiteral("^\\d+%  \\d+ KB/s$"));
    const QRegularExpression retrying(QStringLiteral("^\\d+%  \\d+ KB/s  重试 [1-9]\\d*$"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.filter(retrying).size() >= 1; }, tunelix::test::kPatienceMs))
        << shown.join(QLatin1Char('|')).toStdString();

    // The first attempt showed its progress, then that it was released and will be retried.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(progress.match(shown.first()).hasMatch()) << shown.first().toStdString();
    const qsizetype ended = shown.indexOf(QStringLiteral("未完成，稍后重试"));
    ASSERT_GE(ended, 1) << shown.join(QLatin1Char('|')).toStdString();
    for (qsizetype i = 0; i < ended; ++i)
        EXPECT_TRUE(progress.match(shown.at(i)).hasMatch()) << shown.at(i).toStdString();
    // The windows' own texts stay; the state stands beside them.
    EXPECT_EQ(frm->downloadLabelText(), QStringLiteral("Download-stuck.mp3"));
    EXPECT_EQ(popup.lblDownLoadFileName->text(), QStringLiteral("stuck.mp3"));
    EXPECT_EQ(popup.lblDownloadState->text(), frm->downloadProgress());
    const QString hint = frm->tray().toolTip();
    EXPECT_TRUE(hint.contains(QStringLiteral("下载：stuck.mp3 ") + frm->downloadProgress())) << hint.toStdString();

    frm->FormClose();
    frm.reset();
}

// From a mirror that sends 10 KB/s, the first 100,000-byte segment takes ten seconds; the
// windows' percentage and rate move with its first bytes, not when it completes.
TEST(ClientDownload, PercentAndRateMoveWithTheFirstBytesOfASlowMirror)
{
    const std::string body(300'000, 's');
    test::RawFileOptions slow;
    slow.bytesPerSecond = 10'000;
    test::RawHttpServer server(
        [&](const test::RawRequest &r, auto &c) { test::RawHttpServer::serveFile(r, c, body, slow); });
    test::TempProgramFolder folder;
    const auto row = servedRow(42, QStringLiteral("slow.mp3"), body, server.url("/slow.mp3"));
    test::writeCatalogue(folder.folder().catalogueDatabase(), { row });

    ClientWindow client(folder.folder());
    auto &[context, data, wiring, playback, frm, popup] = client;
    QStringList shown;
    QObject::connect(frm.get(), &client::TmainFrm::downloadProgressChanged, [&](const QString &t) { shown << t; });
    data.qry1()->setCurrentIndex(0);
    frm->wwDBGrid1DblClick(nullptr);

    // A rate above zero, while no segment of the file has completed yet.
    const QRegularExpression moving(QStringLiteral("^\\d+%  [1-9]\\d* KB/s$"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.filter(moving).isEmpty(); }, tunelix::test::kPatienceMs))
        << shown.join(QLatin1Char('|')).toStdString();
    const auto manager = context.transferEngine.TheTransmitManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_GT(manager->progress().bytesDone(), 0u);
    const auto map = manager->mapSnapshot();
    EXPECT_TRUE(std::none_of(map.Segments().begin(), map.Segments().end(), [](const auto &s) { return s.Completed; }))
        << "the rate should move before the first segment completes";
    frm->FormClose();
    frm.reset();
}

// The file arrives and is verified, but its row cannot be marked downloaded: the download
// is over all the same, so its name leaves the windows as after a marked row, instead of
// "Download-" + the name standing for good.
TEST(ClientDownload, AFileWhoseRowCannotBeMarkedLeavesNoDownloadShowing)
{
    const std::string body(123456, 'm');
    test::RawHttpServer server([&](const test::RawRequest &r, auto &c) { test::RawHttpServer::serveFile(r, c, body); });
    test::TempProgramFolder folder;
    const auto row = servedRow(42, QStringLiteral("unmarked.mp3"), body, server.url("/unmarked.mp3"));
    test::writeCatalogue(folder.folder().catalogueDatabase(), { row });
    refuseRowChanges(folder.folder().catalogueDatabase());

    ClientWindow client(folder.folder());
    auto &[context, data, wiring, playback, frm, popup] = client;
    ASSERT_NE(wiring.queue(), nullptr);
    QSignalSpy ended(wiring.queue(), &transfer::DownloadQueue::downloadEnded);
    data.qry1()->setCurrentIndex(0);
    frm->wwDBGrid1DblClick(nullptr);
    ASSERT_EQ(frm->downloadLabelText(), QStringLiteral("Download-unmarked.mp3"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, tunelix::test::kPatienceMs));
    ASSERT_EQ(ended.first().at(1).value<transfer::DownloadOutcome>(), transfer::DownloadOutcome::Completed);
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/unmarked.mp3")).toStdString(), body);
    EXPECT_NE(data.readRow(42)->fileState, 1); // the catalogue refused the mark
    EXPECT_FALSE(frm->downloadLabelShown());
    EXPECT_EQ(popup.lblDownLoadFileName->text(), QString());
    EXPECT_EQ(frm->downloadProgress(), QString());
    const QString hint = frm->tray().toolTip();
    EXPECT_FALSE(hint.contains(QStringLiteral("unmarked"))) << hint.toStdString();

    frm->FormClose();
    frm.reset();
}
