// tunelix-get --all ends with a summary taken from the catalogue and from what happened
// to each row, and names every row that failed.
#include "catalogue/TxDataModule.h"
#include "reliability/ReliabilitySupport.h"
#include "support/CatalogueBuilder.h"
#include "support/NginxServer.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tunelix;
using test::reliability::linkedRow;
using test::reliability::patternBytes;

namespace {

// Opens the catalogue database anew on each call, so it sees what the tool wrote before it ended;
// a row whose fileState is unset reads as -1, which none of the expectations below accept.
int fileState(const test::TempProgramFolder &folder, qint32 id)
{
    catalogue::TTxDataModule data(folder.folder().catalogueDatabase());
    return data.readRow(id).value().fileState.value_or(-1);
}

// Each of the four rows meets a different outcome. Row 43 has a link served over HTTP and no file
// in place, 42 has a matching file in Ring, 41 has a file whose bytes differ from its row, and 40
// is a sample row with no link. The summary counts 43 and 42 as verified and 41 and 40 as failed,
// so the tool ends with status 1.
TEST(GetSummary, CountsEachOutcomeAndNamesTheFailures)
{
    test::TempProgramFolder folder;
    QTemporaryDir www;
    ASSERT_TRUE(www.isValid());
    // Each seed gives different content, so the file put in place for row 41 (seed 3) cannot match
    // the row built from seed 6.
    const QByteArray fetched = patternBytes(250001, 1);
    const QByteArray present = patternBytes(1234, 2);
    const QByteArray other = patternBytes(999, 3);
    {
        QFile f(www.filePath(QStringLiteral("fetched.mp3")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fetched);
    }
    // Only fetched.mp3 is in the served folder, so row 43 is the only one a download can satisfy.
    test::NginxServer nginx(www.path(), { { "", "" } });
    nginx.start();

    auto noLink = test::sampleRow(40, QStringLiteral("no link.mp3"));
    test::writeCatalogue(folder.folder().catalogueDatabase(),
        { linkedRow(43, QStringLiteral("fetched.mp3"), fetched, { nginx.url(0, "/fetched.mp3") }),
            linkedRow(42, QStringLiteral("present.mp3"), present, {}),
            linkedRow(41, QStringLiteral("changed.mp3"), patternBytes(1234, 6), {}), noLink });
    // Two files in place already: one as the catalogue has it, one that differs.
    folder.writeFile(QStringLiteral("Ring/present.mp3"), present);
    // The tool must report this file as differing and leave it as it is, which the last check
    // confirms byte for byte.
    folder.writeFile(QStringLiteral("Ring/changed.mp3"), other);

    QProcess p;
    // One attempt, a 3000 ms inactivity limit and a 2 s stall limit keep the failing rows from
    // retrying for long, so the run ends well inside the 120 s wait.
    p.start(QStringLiteral(TUNELIX_GET_PATH),
        { QStringLiteral("--folder"), folder.folder().root(), QStringLiteral("--all"), QStringLiteral("--attempts"),
            QStringLiteral("1"), QStringLiteral("--inactivity-ms"), QStringLiteral("3000"),
            QStringLiteral("--stall-seconds"), QStringLiteral("2") });
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Status 1 means at least one row failed; the second test gets 0 when none did. The output is
    // printed to help when this check fails.
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString() << err.toStdString();
    // The leading line break makes the summary start a line of its own. The 4 is the catalogue's
    // row count, not the number of rows tried.
    EXPECT_TRUE(
        out.contains(QStringLiteral("\n4 rows in the catalogue, 2 ringtones downloaded and verified, 2 failed\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("failed: 41 changed.mp3: present, but its MD5 differs from the catalogue")))
        << out.toStdString();
    // Only the prefix is matched, so the reason given for the row with no link is left open. It
    // has to appear both in the summary on stdout and on stderr.
    EXPECT_TRUE(out.contains(QStringLiteral("failed: 40 no link.mp3: "))) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("40 no link.mp3: "))) << err.toStdString();

    // Verified rows are marked, whether fetched now or found in place; the others not,
    // and a file that differs is left as it was.
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/fetched.mp3")), fetched);
    // 1 marks a verified row, both when the file was fetched now (43) and when it was already in
    // place (42).
    EXPECT_EQ(fileState(folder, 43), 1);
    EXPECT_EQ(fileState(folder, 42), 1);
    // Failed rows stay at 0.
    EXPECT_EQ(fileState(folder, 41), 0);
    EXPECT_EQ(fileState(folder, 40), 0);
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/changed.mp3")), other);
}

// Both files are in place and match their rows, and neither row has a link, so no server is
// needed. The summary must be the very last line of stdout, and no "failed:" line may appear.
TEST(GetSummary, EveryRowVerifiedEndsWithStatusZero)
{
    test::TempProgramFolder folder;
    const QByteArray a = patternBytes(100, 4), b = patternBytes(200000, 5);
    test::writeCatalogue(folder.folder().catalogueDatabase(),
        { linkedRow(2, QStringLiteral("a.mp3"), a, {}), linkedRow(1, QStringLiteral("b.mp3"), b, {}) });
    folder.writeFile(QStringLiteral("Ring/a.mp3"), a);
    folder.writeFile(QStringLiteral("Ring/b.mp3"), b);
    QProcess p;
    p.start(QStringLiteral(TUNELIX_GET_PATH),
        { QStringLiteral("--folder"), folder.folder().root(), QStringLiteral("--all") });
    // With nothing to fetch, 60 s is ample.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_TRUE(
        out.endsWith(QStringLiteral("\n2 rows in the catalogue, 2 ringtones downloaded and verified, 0 failed\n")))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("failed:")));
}

} // namespace
