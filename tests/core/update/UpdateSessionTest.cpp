// The updater's run without its window: manifest, lag, update step, and the one outcome
// the window acts on, against a server on 127.0.0.1.
#include "update/UpdateSession.h"

#include "rowset/RowsetWriter.h"
#include "support/CatalogueBuilder.h"
#include "support/LoopbackServer.h"
#include "support/NginxServer.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/Publish.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tunelix;
using update::UpdateOutcome;
using update::UpdateSession;

namespace {

using test::kProgram;
using test::manifestFor;

// A program folder with a catalogue of one row and the release server; the session
// records what it reports.
class Session : public test::ReleaseServerTest
{
protected:
    void SetUp() override
    {
        catalogue::CatalogueRow old = test::sampleRow(1, QStringLiteral("old.mp3"));
        old.isNew = 1;
        test::writeCatalogue(folder.folder().catalogueDatabase(), { old });
        // The updater's window makes it when it is created, before any session.
        ASSERT_TRUE(QDir().mkdir(folder.folder().dailyFolder()));
        serveRelease();
    }
    void TearDown() override
    {
        release.store(true);
        session.reset();
        ReleaseServerTest::TearDown();
    }

    UpdateSession &start(const QString &manifestUrl, const update::FetchSettings &settings = {})
    {
        session = std::make_unique<UpdateSession>(folder.folder(), manifestUrl, settings, QByteArray());
        QObject::connect(session.get(), &UpdateSession::note, [this](const QString &text) { notes << text; });
        QObject::connect(session.get(), &UpdateSession::fetchStarted,
            [this](const update::FetchProgress &p) { started.push_back(p); });
        QObject::connect(session.get(), &UpdateSession::fetchProgress,
            [this](const update::FetchProgress &p) { progress.push_back(p); });
        QObject::connect(session.get(), &UpdateSession::mergeProgress,
            [this](const update::MergeProgress &p) { merges.push_back(p); });
        QObject::connect(session.get(), &UpdateSession::finished, [this](UpdateOutcome outcome, const QString &m) {
            outcomes.push_back(outcome);
            messages << m;
        });
        session->start();
        return *session;
    }
    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return !outcomes.empty(); }, tunelix::test::kPatienceMs);
    }

    std::unique_ptr<UpdateSession> session;
    QStringList notes;
    std::vector<update::FetchProgress> started;
    std::vector<update::FetchProgress> progress;
    std::vector<update::MergeProgress> merges;
    std::vector<UpdateOutcome> outcomes;
    QStringList messages;
};

TEST_F(Session, FullRunFetchesMergesAndEndsDone)
{
    start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(outcomes, std::vector<UpdateOutcome> { UpdateOutcome::Done })
        << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages.front(), QString());
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kProgram);
    EXPECT_EQ(folder.readFile(QStringLiteral("daily/5.daily")), daily);

    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.front(), QStringLiteral("Ver"));
    EXPECT_TRUE(notes.contains(QStringLiteral("tunelix"))) << notes.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral("5.daily"))) << notes.join(QLatin1Char(',')).toStdString();
    // Every fetch announced its length, and the last snapshot is the daily file, whole.
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back().received, 0);
    EXPECT_EQ(started.back().expected, daily.size());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().generation, started.back().generation);
    EXPECT_EQ(progress.back().received, daily.size());
    EXPECT_EQ(progress.back().expected, daily.size());
    ASSERT_FALSE(merges.empty());
    EXPECT_EQ(merges.back().fileName, QStringLiteral("5.daily"));
    EXPECT_EQ(merges.back().rowsDone, 2);
    EXPECT_EQ(merges.back().rowsInFile, 2);

    const auto rows = test::readAllRows(folder.folder().catalogueDatabase());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(3).fileName, QStringLiteral("铃声.mp3"));
    EXPECT_EQ(rows.at(3).isNew, 1);
    EXPECT_EQ(rows.at(1).isNew, -1);
}

// The run opens the program folder once, for its lock, its records (ver.xml) and the
// files it fetches into it; a file in a folder below (daily/) needs that folder opened.
TEST_F(Session, ARunOpensTheProgramFolderOnce)
{
    const std::uint64_t before = SafeFolder::openedSoFar();
    start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(outcomes, std::vector<UpdateOutcome> { UpdateOutcome::Done })
        << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(folder.readFile(QStringLiteral("tunelix")), kProgram);
    ASSERT_EQ(folder.readFile(QStringLiteral("daily/5.daily")), daily);
    ASSERT_TRUE(QFile::exists(folder.path(QStringLiteral("ver.xml"))));
    EXPECT_EQ(SafeFolder::openedSoFar() - before, 2u) << "the program folder once and daily/ once";
}

// No manifest: the run ends unreachable and touches nothing.
struct UnreachableCase
{
    const char *name;
    int status; // the manifest route's answer
    bool deadServer; // nothing listens at the address
};

class SessionWithoutManifest : public Session, public ::testing::WithParamInterface<UnreachableCase>
{
};

TEST_P(SessionWithoutManifest, EndsUnreachable)
{
    const UnreachableCase &c = GetParam();
    manifestStatus = c.status;
    const QString address = c.deadServer
        ? QStringLiteral("http://127.0.0.1:%1/ver.xml").arg(test::NginxServer::freePort())
        : url("/ver.xml");
    start(address);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(outcomes, std::vector<UpdateOutcome> { UpdateOutcome::Unreachable });
    EXPECT_TRUE(messages.front().contains(QLatin1String("could not be fetched"))) << messages.front().toStdString();
    EXPECT_EQ(notes, QStringList { QStringLiteral("Ver") });
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("ver.xml"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("tunelix"))));
    EXPECT_EQ(test::readAllRows(folder.folder().catalogueDatabase()).at(1).isNew, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionWithoutManifest,
    ::testing::Values(UnreachableCase { "unreachable", 200, true }, UnreachableCase { "not_found", 404, false }),
    [](const auto &info) { return std::string(info.param.name); });

// The update step throws: the run ends failed with the step's message.
TEST_F(Session, ManifestThatIsNoRecordsetEndsFailedWithTheMessage)
{
    manifest = QByteArray("<html><body>Welcome to our server</body></html>");
    start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(outcomes, std::vector<UpdateOutcome> { UpdateOutcome::Failed });
    EXPECT_TRUE(messages.front().contains(QLatin1String("ver.xml"))) << messages.front().toStdString();
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("tunelix"))));
}

TEST_F(Session, DatabaseErrorEndsFailedAndKeepsTheFetchedFiles)
{
    QFile::remove(folder.folder().catalogueDatabase());
    start(url("/ver.xml"));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(outcomes, std::vector<UpdateOutcome> { UpdateOutcome::Failed });
    EXPECT_TRUE(messages.front().contains(QLatin1String("local.mdb"))) << messages.front().toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kProgram);
}

// Cancelled, or destroyed, while a fetch stalls: the fetch is aborted and the thread
// joined before the server gives up, nothing is installed, and nothing is reported
// afterwards.
class SessionStopped : public Session, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SessionStopped, DuringAStalledFetchEndsAtOnce)
{
    const bool destroy = GetParam();
    manifest = manifestFor({ { url("/slow.bin"), QStringLiteral("big.bin"), QString(), QStringLiteral("0") } });
    // Time-outs beyond the server's stall: only the abort can end the fetch before it.
    update::FetchSettings patient;
    patient.inactivityTimeout = 2 * tunelix::test::kPatience;
    patient.lowSpeedSeconds = 2 * tunelix::test::kPatienceMs / 1000;
    start(url("/ver.xml"), patient);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !progress.empty() && progress.back().received == 100; }, tunelix::test::kPatienceMs));
    EXPECT_EQ(notes.back(), QStringLiteral("big.bin"));
    EXPECT_TRUE(outcomes.empty());

    if (destroy) {
        session.reset();
    } else {
        session->cancel();
        EXPECT_EQ(outcomes, std::vector<UpdateOutcome> { UpdateOutcome::Cancelled });
    }
    EXPECT_FALSE(serverGaveUp.load());
    // The thread is joined: whatever it queued is already posted; none of it is reported.
    const size_t notesBefore = size_t(notes.size());
    const size_t progressBefore = progress.size();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(
        outcomes, destroy ? std::vector<UpdateOutcome> {} : std::vector<UpdateOutcome> { UpdateOutcome::Cancelled });
    EXPECT_EQ(size_t(notes.size()), notesBefore);
    EXPECT_EQ(progress.size(), progressBefore);
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("big.bin"))));
    EXPECT_EQ(test::readAllRows(folder.folder().catalogueDatabase()).at(1).isNew, 1);

    if (!destroy) {
        session->cancel(); // again: nothing more
        EXPECT_EQ(outcomes.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionStopped, ::testing::Values(false, true),
    [](const auto &info) { return std::string(info.param ? "destroyed" : "cancelled"); });

} // namespace
