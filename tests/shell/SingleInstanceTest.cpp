/*
 * Tests the single-instance guard across real processes and the daily start of the updater. Each
 * guard test takes a fresh UUID-based name so runs do not meet, starts single_instance_probe
 * processes through Probe and reads the one-word lines they print. LeftBehind, declared before the
 * probes, is destroyed after them and removes the socket name and lock file they leave. The
 * updater tests check that DailyUpdaterStart launches the program without waiting and records the
 * run date even when the program is absent.
 */
#include "platform/SingleInstance.h"

#include "platform/DailyUpdaterStart.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

using namespace tunelix;

namespace {

// Generous bounds: a slow machine must not fail these.

QString uniqueName() { return QStringLiteral("tunelix-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Removes what the instances of a test's name leave in the temporary folder: the socket
// of a killed one and the lock file.
class LeftBehind
{
public:
    explicit LeftBehind(QString name)
        : m_name(std::move(name))
    {
    }
    ~LeftBehind()
    {
        QLocalServer::removeServer(m_name);
        QFile::remove(SingleInstance::lockFileOf(m_name));
    }
    LeftBehind(const LeftBehind &) = delete;
    LeftBehind &operator=(const LeftBehind &) = delete;

private:
    QString m_name;
};

class Probe
{
public:
    explicit Probe(const QString &name, const QStringList &options = {})
    {
        m_process.setProgram(QStringLiteral(SINGLE_INSTANCE_PROBE));
        m_process.setArguments(QStringList { name } + options);
        m_process.start();
    }
    // A probe still running, for example after a failed ASSERT, is killed so no process outlives
    // the test.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(tunelix::test::kPatienceMs);
        }
    }

    // Waits in 100 ms steps until a whole line is buffered or the patience runs out; on timeout it
    // returns any partial text, often empty, so the comparison fails instead of hanging.
    QString nextLine()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < tunelix::test::kPatienceMs)
            m_process.waitForReadyRead(100);
        return QString::fromLatin1(m_process.readLine()).trimmed();
    }

    // True only when the probe exits within the patience.
    bool finished() { return m_process.waitForFinished(tunelix::test::kPatienceMs); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(tunelix::test::kPatienceMs);
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

TEST(SingleInstance, SecondProcessAsksTheFirstToComeForwardAndEnds)
{
    const QString name = uniqueName();
    const LeftBehind cleanUp(name);
    Probe first(name);
    ASSERT_EQ(first.nextLine(), QStringLiteral("running"));

    Probe second(name);
    EXPECT_EQ(second.nextLine(), QStringLiteral("forwarded"));
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(second.process().exitCode(), 0);
    // The first probe prints "restore" only once the second one's request has reached its socket.
    EXPECT_EQ(first.nextLine(), QStringLiteral("restore"));
}

TEST(SingleInstance, NameLeftByAKilledInstanceDoesNotBlockTheNextStart)
{
    const QString name = uniqueName();
    const LeftBehind cleanUp(name);
    {
        Probe killed(name);
        ASSERT_EQ(killed.nextLine(), QStringLiteral("running"));
        killed.kill(); // SIGKILL: the socket name stays behind
    }
    // Starts after the killed probe's destructor, so the stale socket is all that is left under
    // the name.
    Probe next(name);
    EXPECT_EQ(next.nextLine(), QStringLiteral("running"));
}

// Starts at the same instant all find the name stale; only one may take it over, and the
// others must find that one and ask it to come forward. The probes pause between the
// check and the take-over, so that their starts meet there in every round.
TEST(SingleInstance, OfManyStartsAtOnceOnAStaleNameExactlyOneRuns)
{
    constexpr int kRounds = 3;
    constexpr int kStarts = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString name = uniqueName();
        const LeftBehind cleanUp(name);
        {
            Probe killed(name);
            ASSERT_EQ(killed.nextLine(), QStringLiteral("running"));
            killed.kill(); // SIGKILL: the socket name stays behind
        }
        // Held by pointer because QProcess, a QObject, can be neither copied nor moved within a
        // vector.
        std::vector<std::unique_ptr<Probe>> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.push_back(std::make_unique<Probe>(
                name, QStringList { QStringLiteral("--take-over-pause-ms"), QStringLiteral("300") }));
        int running = 0;
        int forwarded = 0;
        for (auto &start : starts) {
            // Any other line, such as "unguarded" or empty on timeout, counts toward neither
            // total, so the checks below fail.
            const QString line = start->nextLine();
            running += line == QLatin1String("running");
            forwarded += line == QLatin1String("forwarded");
        }
        EXPECT_EQ(running, 1);
        EXPECT_EQ(forwarded, kStarts - 1);
        // Kills every probe still running before this round's LeftBehind removes the name.
        starts.clear();
    }
}

TEST(SingleInstance, InProcessRegistrationAndRestoreSignal)
{
    const QString name = uniqueName();
    const LeftBehind cleanUp(name);
    // This process holds the first instance, so its socket is served only while events are
    // processed below.
    SingleInstance first(name);
    ASSERT_FALSE(first.alreadyRunning());
    EXPECT_TRUE(first.isRegistered());
    int restores = 0;
    QObject::connect(&first, &SingleInstance::restoreRequested, [&] { ++restores; });

    // The second instance must run in another process: this one serves the first's socket.
    Probe second(name);
    QElapsedTimer timer;
    timer.start();
    // Processes events for up to 50 ms at a time until the restore signal arrives or the patience
    // runs out.
    while (restores == 0 && timer.elapsed() < tunelix::test::kPatienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(second.nextLine(), QStringLiteral("forwarded"));
}

TEST(UpdaterStart, StartsTheProgramFromItsPathWithoutWaiting)
{
    test::TempProgramFolder folder;
    const QString marker = folder.path(QStringLiteral("started.txt"));
    // A shell script that writes the marker, so the marker exists only if the program really ran.
    folder.writeFile(
        QStringLiteral("kelvox"), QByteArray("#!/bin/sh\necho started > '").append(marker.toUtf8()).append("'\n"));
    // Without the execute bit the start could not run the script.
    QFile::setPermissions(folder.folder().updaterExecutable(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    DailyUpdaterStart start { folder.folder().settingsFile(), folder.folder().updaterExecutable(),
        startDetachedProgram };
    // Returns without waiting for the program, so the marker is polled for every 20 ms.
    start.run(QDate(2026, 12, 11));

    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(marker) && timer.elapsed() < tunelix::test::kPatienceMs)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST(UpdaterStart, MissingUpdaterIsNotReportedAndTheDateIsStored)
{
    test::TempProgramFolder folder;
    DailyUpdaterStart start { folder.folder().settingsFile(), folder.folder().updaterExecutable(),
        startDetachedProgram };
    // The fresh folder holds no updater; the start must neither throw nor skip storing the date.
    EXPECT_NO_THROW(start.run(QDate(2026, 12, 11)));
    // The run date is stored as eight digits: year, month, day.
    EXPECT_TRUE(folder.readFile(QStringLiteral("RngConfig.ini")).contains("20261211"));
}

} // namespace
