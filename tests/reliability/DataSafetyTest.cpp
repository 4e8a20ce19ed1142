// Nothing lost, nothing written outside, through the real programs: two downloads of
// one row at once, catalogue names that share work files, obstacles and links in Ring/,
// and manifests that aim at the catalogue, the programs or places outside the folder.
#include "reliability/ReliabilitySupport.h"
#include "support/CatalogueBuilder.h"
#include "support/RawHttpServer.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tunelix;
using namespace tunelix::test;
using namespace tunelix::test::reliability;

namespace {

// Outcome of one tunelix-get run: its exit code (-1 until set) and everything it wrote to standard
// error.
struct GetRun
{
    int exitCode = -1;
    QString err;
};

// Runs tunelix-get on the given folder, quiet and with a single attempt, with the row IDs or flags
// appended. It uses EXPECT rather than ASSERT because GoogleTest's fatal assertions cannot be used
// in a function that returns a value.
GetRun runGet(const QString &root, const QStringList &rows)
{
    QProcess get;
    get.start(QStringLiteral(TUNELIX_GET_PATH),
        QStringList { QStringLiteral("--folder"), root, QStringLiteral("--quiet"), QStringLiteral("--attempts"),
            QStringLiteral("1") }
            + rows);
    EXPECT_TRUE(get.waitForFinished(120000));
    // Standard error is decoded with the local 8-bit encoding, the same way the tests below match
    // its messages.
    GetRun run { get.exitCode(), QString::fromLocal8Bit(get.readAllStandardError()) };
    EXPECT_EQ(get.exitStatus(), QProcess::NormalExit) << run.err.toStdString();
    return run;
}

// Lists every entry below dir, including folders, hidden and system entries, relative to dir and
// sorted. Comparing the result to an expected list therefore catches leftover work files and empty
// folders as well.
QStringList entriesOf(const QString &dir)
{
    QStringList names;
    QDirIterator it(
        dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(dir).relativeFilePath(it.next());
    names.sort();
    return names;
}

class GetSafety : public ::testing::Test
{
protected:
    // Ring/ is created before each test because the downloads below land there.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder.path(QStringLiteral("Ring")))); }
    QString ring(const QString &name) const { return folder.path(QStringLiteral("Ring/") + name); }
    QString db() const { return folder.folder().catalogueDatabase(); }

    // Each test gets its own fresh temporary program folder.
    TempProgramFolder folder;
};

} // namespace

TEST_F(GetSafety, ASecondProcessRefusesARowBeingDownloadedAndTheFirstFinishesIt)
{
    // The file is 450000 bytes, and the GET handler stalls 400 ms, so the first download stays
    // busy long enough.
    const QByteArray content = patternBytes(450000, 3);
    // Slow enough that the second process starts while the first is at work.
    RawHttpServer server([&](const RawRequest &r, RawConnection &c) {
        RawFileOptions o;
        // Only GET is slowed; any other method is answered at once.
        o.stallMs = r.method == "GET" ? 400 : 0;
        RawHttpServer::serveFile(r, c, content.toStdString(), o);
    });
    writeCatalogue(db(), { linkedRow(7, QStringLiteral("busy.mp3"), content, { server.url("/busy.mp3") }) });

    QProcess first;
    first.start(QStringLiteral(TUNELIX_GET_PATH),
        { QStringLiteral("--folder"), folder.path(QString()), QStringLiteral("--quiet"), QStringLiteral("7") });
    QElapsedTimer t;
    t.start();
    // The first process's busy.mp3.map work file signals that its download is under way. The loop
    // polls for it in 10 ms steps for at most 60 s before the second process is started.
    while (!QFile::exists(ring(QStringLiteral("busy.mp3.map"))) && t.elapsed() < 60000)
        first.waitForFinished(10);
    ASSERT_TRUE(QFile::exists(ring(QStringLiteral("busy.mp3.map"))));

    // The second run asks for the same row 7 while the first still holds it.
    const GetRun second = runGet(folder.path(QString()), { QStringLiteral("7") });
    EXPECT_NE(second.exitCode, 0);
    EXPECT_TRUE(second.err.contains(QLatin1String("another download of this file is running")))
        << second.err.toStdString();

    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    QFile f(ring(QStringLiteral("busy.mp3")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // EXPECT_TRUE with == reports only the expression on a mismatch, instead of printing 450000
    // bytes as EXPECT_EQ would.
    EXPECT_TRUE(f.readAll() == content);
    // Only the finished file remains: no .map or .data work file is left behind, and nothing from
    // the refused run either.
    EXPECT_EQ(entriesOf(folder.path(QStringLiteral("Ring"))), QStringList { QStringLiteral("busy.mp3") });
    // Row 7's fileState must read 1 after the first process finished it.
    EXPECT_EQ(readAllRows(db()).at(7).fileState, 1);
}

// The names pair up by prefix: "Mr.mp3" with "Mr.Data.mp3", and "y.mp3" with "y.mp3.map". The last
// is the name of y.mp3's own map work file.
TEST_F(GetSafety, NamesThatLookLikeWorkFilesNeverReachAnotherRowsFile)
{
    RawHttpServer server([&](const RawRequest &r, RawConnection &c) {
        // Each path serves the bytes of its own row.
        RawHttpServer::serveFile(r, c, patternBytes(150000, int(r.path.size())).toStdString());
    });
    // The expected content is built with the same seed the server uses, so the catalogue's MD5
    // matches what that path serves.
    const auto row = [&](qint32 id, const char *name, const std::string &path) {
        return linkedRow(id, QString::fromLatin1(name), patternBytes(150000, int(path.size())), { server.url(path) });
    };
    writeCatalogue(db(),
        { row(1, "Mr.mp3", "/a.mp3"), row(2, "Mr.Data.mp3", "/bb.mp3"), row(3, "y.mp3", "/ccc.mp3"),
            row(4, "y.mp3.map", "/dddd.mp3") });
    // --all fetches every row in one run; one refused row makes the whole run exit non-zero.
    const GetRun run = runGet(folder.path(QString()), { QStringLiteral("--all") });
    EXPECT_NE(run.exitCode, 0) << "the refused row counts as a failure";
    EXPECT_TRUE(run.err.contains(
        QLatin1String("4 y.mp3.map: file name ends in \".map\", which download work files use, refused")))
        << run.err.toStdString();
    // "/a.mp3" has 6 characters, so Mr.mp3 must hold seed 6; likewise 7 for "/bb.mp3" and 8 for
    // "/ccc.mp3".
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/Mr.mp3")), patternBytes(150000, 6));
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/Mr.Data.mp3")), patternBytes(150000, 7));
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/y.mp3")), patternBytes(150000, 8));
    EXPECT_EQ(entriesOf(folder.path(QStringLiteral("Ring"))),
        (QStringList { QStringLiteral("Mr.Data.mp3"), QStringLiteral("Mr.mp3"), QStringLiteral("y.mp3") }));
    const auto rows = readAllRows(db());
    EXPECT_EQ(rows.at(1).fileState, 1);
    EXPECT_EQ(rows.at(2).fileState, 1);
    // The refused row 4 keeps fileState 0.
    EXPECT_EQ(rows.at(4).fileState, 0);
}

TEST_F(GetSafety, AFolderOrALinkInRingEndsTheDownloadWithTheReasonAndLeavesTheRowUnmarked)
{
    // The victim lives in a separate temporary folder, so any write through a link would show up
    // outside the program folder.
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim"));
    writeFileAt(victim, "keep me");
    const QByteArray content = patternBytes(120000, 9);
    RawHttpServer server(
        [&](const RawRequest &r, RawConnection &c) { RawHttpServer::serveFile(r, c, content.toStdString()); });
    writeCatalogue(db(),
        { linkedRow(1, QStringLiteral("dir.mp3"), content, { server.url("/f.mp3") }),
            linkedRow(2, QStringLiteral("link.mp3"), content, { server.url("/f.mp3") }) });
    // A folder, with a subfolder inside it, already holds row 1's final name.
    ASSERT_TRUE(QDir().mkpath(ring(QStringLiteral("dir.mp3/inside"))));
    // Row 2's data work file name is a symbolic link to the victim, so writing through it would
    // overwrite "keep me".
    ASSERT_TRUE(QFile::link(victim, ring(QStringLiteral("link.mp3.data"))));

    const GetRun dir = runGet(folder.path(QString()), { QStringLiteral("1") });
    EXPECT_NE(dir.exitCode, 0);
    EXPECT_TRUE(dir.err.contains(QLatin1String("a folder of that name is in the way"))) << dir.err.toStdString();
    const GetRun link = runGet(folder.path(QString()), { QStringLiteral("2") });
    EXPECT_NE(link.exitCode, 0);
    EXPECT_TRUE(link.err.contains(QLatin1String("symbolic link"))) << link.err.toStdString();

    const auto rows = readAllRows(db());
    EXPECT_EQ(rows.at(1).fileState, 0);
    EXPECT_EQ(rows.at(2).fileState, 0);
    // 7 is the length of "keep me": the victim was neither truncated nor appended to.
    EXPECT_EQ(QFile(victim).size(), 7);
    // Nothing new appeared beside the victim either.
    EXPECT_EQ(entriesOf(outside.path()), QStringList { QStringLiteral("victim") });
}

// ---------------------------------------------------------------------------------------
// kelvox against manifests that aim at what it must never replace.

TEST(KelvoxSafety, TheCatalogueTheProgramsAndPlacesOutsideAreNeverWritten)
{
    TempProgramFolder folder;
    QTemporaryDir outside;
    const QString kelvox = installProgram(folder, QStringLiteral(KELVOX_PATH), QStringLiteral("kelvox"));
    ASSERT_FALSE(kelvox.isEmpty());
    const QString db = folder.folder().catalogueDatabase();
    writeCatalogue(db, bookRows(1, 20, QStringLiteral("base"), 1, QStringLiteral("2023-01-01T00:00:00")));
    // Each file written here is something kelvox must leave untouched: the installed program, the
    // update-sequence record, and a download work file in Ring/.
    folder.writeFile(QStringLiteral("tunelix"), "the old program");
    folder.writeFile(QStringLiteral("update-sequence"), "3\n");
    ASSERT_TRUE(QDir().mkpath(folder.path(QStringLiteral("Ring"))));
    folder.writeFile(QStringLiteral("Ring/song.mp3.data"), "a download at work");
    // "away" links to the outside folder, so the save folder "away\\" would resolve outside the
    // program folder.
    ASSERT_TRUE(QFile::link(outside.path(), folder.path(QStringLiteral("away"))));
    // dangling.bin points at a file that does not exist yet in the outside folder; writing through
    // it would create that file.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("target")), folder.path(QStringLiteral("dangling.bin"))));

    const QByteArray honest("an honest new file");
    // The forged body is served for the "tunelix" entry, while the manifest lists the honest MD5,
    // so that entry's checksum cannot match.
    const QByteArray forged("a forged program whose MD5 the manifest does not list");
    RawHttpServer server([&](const RawRequest &r, RawConnection &c) {
        RawHttpServer::serveFile(r, c, (r.path == "/forged" ? forged : honest).toStdString());
    });
    const QString honestMd5 = md5Hex(honest);
    // Among the entries are catalogue files (one with different letter case), the release record,
    // a Ring/ work file, the program with a forged body, a linked save folder, and a dangling
    // link. The one ordinary entry, fine.bin, should be written.
    const std::vector<update::ManifestEntry> manifest {
        { QString::fromStdString(server.url("/h")), QStringLiteral("local.mdb"), QString(), honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("LOCAL.MDB-wal"), QString(), honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("local.mdb-journal"), QString(), honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("update-sequence"), QString(), honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("song.mp3.data"), QStringLiteral("Ring\\"),
            honestMd5 },
        { QString::fromStdString(server.url("/forged")), QStringLiteral("tunelix"), QString(), honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("escaped.bin"), QStringLiteral("away\\"),
            honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("dangling.bin"), QString(), honestMd5 },
        { QString::fromStdString(server.url("/h")), QStringLiteral("fine.bin"), QString(), honestMd5 },
    };
    // The manifest is served too: kelvox fetches it into the folder first.
    TempProgramFolder staging;
    // The staging folder is used only to produce ver.xml bytes in the format writeManifest writes;
    // those bytes are then served by the second server.
    writeManifest(staging, manifest);
    const QByteArray manifestBytes = staging.readFile(QStringLiteral("ver.xml"));
    RawHttpServer manifestServer(
        [&](const RawRequest &r, RawConnection &c) { RawHttpServer::serveFile(r, c, manifestBytes.toStdString()); });

    QProcess p;
    p.setProcessEnvironment(kelvoxEnvironment(QString::fromStdString(manifestServer.url("/ver.xml"))));
    p.start(kelvox, {});
    // Only a normal exit is required here; the exit code is not checked, because refused rows are
    // expected.
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();

    EXPECT_EQ(integrityCheck(db), QStringLiteral("ok"));
    EXPECT_EQ(rowCount(db), 20);
    // No journal may be left beside the catalogue.
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("-journal")));
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), QByteArray("the old program"));
    EXPECT_EQ(folder.readFile(QStringLiteral("update-sequence")), QByteArray("3\n"));
    EXPECT_EQ(folder.readFile(QStringLiteral("Ring/song.mp3.data")), QByteArray("a download at work"));
    // The outside folder must stay empty, which also proves dangling.bin's target was never
    // created.
    EXPECT_EQ(entriesOf(outside.path()), QStringList()) << "written outside the program folder";
    // fine.bin is the control case: it shows kelvox really fetched and wrote files, so the
    // refusals above are not a failed run.
    EXPECT_EQ(folder.readFile(QStringLiteral("fine.bin")), honest);
    // A person at a terminal learns why each row was left alone.
    EXPECT_TRUE(err.contains(QLatin1String("the catalogue or one of its files"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("record of the last accepted release"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("differs from the manifest's"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("outside the program folder"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("symbolic link"))) << err.toStdString();
}
