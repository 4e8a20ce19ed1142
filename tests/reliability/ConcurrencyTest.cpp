// The client's view opening and refreshing in a loop while the kelvox program merges
// 100,000 rows into the same local.mdb.
#include "catalogue/CatalogueError.h"
#include "catalogue/TxDataModule.h"
#include "reliability/ReliabilitySupport.h"
#include "rowset/RowsetWriter.h"
#include "support/CatalogueBuilder.h"
#include "support/LoopbackServer.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/Publish.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace tunelix;
using namespace tunelix::test::reliability;

namespace {

// Seeds a catalogue, serves a manifest and one daily file from a loopback server, and runs kelvox
// as a separate process. While kelvox runs, the loop alternates full opens and refreshes of the
// view, timing each one and recording the row count it shows. Afterwards the test checks the exit,
// that no open threw, that the count never fell, and that a final open holds every row.
TEST(ViewDuringMerge, OpensAndRefreshesWithoutLockErrorsOrLostRows)
{
    const int baseRows = 2000;
    // The environment variable can lower the merged row count for quick runs; when it is not set,
    // 100000 is used.
    const int dailyRows = envInt("RELIABILITY_MERGE_ROWS", 100000);
    test::TempProgramFolder folder;
    const QString kelvox = installProgram(folder, QStringLiteral(KELVOX_PATH), QStringLiteral("kelvox"));
    ASSERT_FALSE(kelvox.isEmpty());
    const QString db = folder.folder().catalogueDatabase();
    test::writeCatalogue(db, bookRows(1, baseRows, QStringLiteral("base"), 4, QStringLiteral("2023-01-01T00:00:00")));

    // Daily rows take IDs from baseRows + 1 onward, so with the defaults they are 2001..102000 and
    // never overlap the seeded 1..2000. That is why the final count must be exactly baseRows +
    // dailyRows.
    const QByteArray daily = rowset::rowsetToXml(update::dailyRowset(
        bookRows(baseRows + 1, dailyRows, QStringLiteral("new"), 5, QStringLiteral("2024-05-01T10:00:00"))));
    test::LoopbackServer server;
    test::serveBytes(server.server(), "/5.daily", daily);
    QByteArray manifest;
    // The handler captures manifest by reference because the manifest must contain the server's
    // own URL, which exists only after start(). It is filled in below, before kelvox is launched
    // and asks for it.
    server.server().Get("/ver.xml", [&manifest](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(manifest.constData(), std::size_t(manifest.size())), "text/xml");
    });
    server.start();
    manifest = rowset::rowsetToXml(update::manifestRowset({ { QString::fromStdString(server.url("/5.daily")),
        QStringLiteral("5.daily"), QStringLiteral("daily\\"), test::md5Hex(daily) } }));

    catalogue::TTxDataModule data(db);
    // Opening before kelvox starts fixes the baseline of 2000 rows that every later count is
    // compared against.
    data.openView(catalogue::TTxDataModule::allRowsStatement());
    ASSERT_EQ(data.qry1()->recordCount(), baseRows);

    QProcess updater;
    updater.setProcessEnvironment(kelvoxEnvironment(QString::fromStdString(server.url("/ver.xml"))));
    updater.start(kelvox, {});
    ASSERT_TRUE(updater.waitForStarted(tunelix::test::kPatienceMs));

    QStringList errors;
    // previousCount holds the highest count seen so far, not the last one, so a single drop is
    // never hidden by a later rise.
    int opens = 0, previousCount = baseRows, countsSeen = 0;
    qint64 longestMs = 0, totalMs = 0;
    std::set<int> distinctCounts;
    QElapsedTimer overall;
    overall.start();
    bool lost = false;
    // Bounded: a merge that never ends fails the test, it does not hang it.
    while (updater.state() != QProcess::NotRunning && overall.elapsed() < 300000) {
        QElapsedTimer t;
        t.start();
        try {
            // Odd passes refresh in place and even passes reopen, so both reader paths meet the
            // writer. With opens starting at 0, the first pass is a full open.
            if (opens % 2)
                data.refreshKeepingPosition();
            else
                data.openView(catalogue::TTxDataModule::allRowsStatement());
        } catch (const std::exception &e) {
            // Failures are collected instead of failing at once, so the reader keeps running
            // beside the writer until kelvox ends.
            errors << QString::fromUtf8(e.what());
        }
        const qint64 ms = t.elapsed();
        longestMs = std::max(longestMs, ms);
        totalMs += ms;
        ++opens;
        // The count is read even after a pass that threw, so it then reflects whatever the query
        // still holds.
        const int count = data.qry1()->recordCount();
        distinctCounts.insert(count);
        ++countsSeen;
        // A reader sees whole transactions: the count only grows and the old rows stay.
        if (count < previousCount)
            lost = true;
        previousCount = std::max(previousCount, count);
        // Keep the position somewhere in the middle, as a user scrolling would.
        if (count > 0)
            data.qry1()->setCurrentIndex(std::min(count - 1, 1500));
        // processEvents lets Qt deliver the process's notifications, and the 1 ms wait updates
        // updater.state() so the loop condition sees the exit promptly.
        QCoreApplication::processEvents();
        updater.waitForFinished(1);
    }
    // Reached only when the 300 s bound ended the loop; the merge then gets 60 s more before the
    // test fails.
    if (updater.state() != QProcess::NotRunning) {
        ASSERT_TRUE(updater.waitForFinished(60000)) << "the merge did not end";
    }
    EXPECT_EQ(updater.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardError().toStdString();
    EXPECT_TRUE(errors.isEmpty())
        << errors.first(std::min<qsizetype>(errors.size(), 3)).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(lost);
    QElapsedTimer last;
    last.start();
    // Opened after kelvox has exited, so this time is for a view over all 102000 rows.
    data.openView(catalogue::TTxDataModule::allRowsStatement());
    const qint64 fullOpenMs = last.elapsed();
    EXPECT_EQ(data.qry1()->recordCount(), baseRows + dailyRows);
    EXPECT_EQ(integrityCheck(db), QStringLiteral("ok"));
    // Opens that saw the merge half-way: the reader really ran beside the writer.
    std::printf("view during merge: rows=%d opens=%d distinct-counts=%zu longest-open-ms=%lld mean-open-ms=%lld "
                "kelvox-run-ms=%lld full-view-open-ms=%lld\n",
        dailyRows, opens, distinctCounts.size(), static_cast<long long>(longestMs),
        static_cast<long long>(opens ? totalMs / opens : 0), static_cast<long long>(overall.elapsed()),
        static_cast<long long>(fullOpenMs));
    // RecordProperty stores the value in GoogleTest's XML report, next to the printed line.
    RecordProperty("longest_open_ms", int(longestMs));
    RecordProperty("opens", opens);
}

} // namespace
