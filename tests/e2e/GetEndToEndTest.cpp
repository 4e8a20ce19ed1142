// tunelix-get against a real nginx on 127.0.0.1: several server blocks as mirrors,
// some with limit_rate; each test has its own program folder and web root.
#include "catalogue/TxDataModule.h"
#include "extlib/LinkCodec.h"
#include "reliability/ReliabilitySupport.h"
#include "support/CatalogueBuilder.h"
#include "support/NginxServer.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "transfer/DownloadMap.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <signal.h>

using namespace tunelix;
using test::NginxServer;

namespace {

QString md5Of(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

struct GetRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class GetEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createCatalogue();
        QDir().mkpath(folder.path(QStringLiteral("Ring")));
    }

    // Writes content to root/name. The ASSERT_TRUE returns only from this helper on failure, so
    // the calling test goes on and fails later on its own checks.
    void publish(const QString &name, const QByteArray &content, QTemporaryDir &root)
    {
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Builds a catalogue row from test::sampleRow and sets the size and MD5 from the exact bytes
    // that will be served. Each URL is encoded with the key derived from this id into the matching
    // webLinks slot. URLs beyond the number of slots are dropped, and slots beyond the URLs keep
    // what sampleRow put there.
    catalogue::CatalogueRow row(
        qint32 id, const QString &name, const QByteArray &content, const std::vector<std::string> &urls)
    {
        catalogue::CatalogueRow r = test::sampleRow(id, name);
        r.fileSize = content.size();
        r.md5Code = md5Of(content);
        for (std::size_t i = 0; i < urls.size() && i < r.webLinks.size(); ++i)
            r.webLinks[i]
                = QString::fromLatin1(extlib::encodeLink(QByteArray::fromStdString(urls[i]), extlib::linkKey(id)));
        return r;
    }

    // Every run gets the same folder and the same timing: 3000 ms of inactivity and a 2-second
    // stall limit. SlowMirrorFinishesWhileItsBytesArrive depends on that 3 s inactivity figure.
    QStringList args(const QStringList &more) const
    {
        return QStringList { QStringLiteral("--folder"), folder.path(QString()), QStringLiteral("--inactivity-ms"),
            QStringLiteral("3000"), QStringLiteral("--stall-seconds"), QStringLiteral("2") }
        + more;
    }

    // Runs tunelix-get to completion, waiting up to 120 s. The timeout is only an EXPECT, so the
    // exit code and output are still read afterwards.
    GetRun get(const QStringList &more)
    {
        QProcess p;
        p.start(QStringLiteral(TUNELIX_GET_PATH), args(more));
        EXPECT_TRUE(p.waitForFinished(120000));
        return GetRun { p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError()) };
    }

    QByteArray ring(const QString &name) const { return folder.readFile(QStringLiteral("Ring/") + name); }
    bool inRing(const QString &name) const { return QFile::exists(folder.path(QStringLiteral("Ring/") + name)); }
    // Opens local.mdb again on every call, so it sees what the child process wrote. A row with no
    // fileState gives -1, and value() throws if the row is absent.
    int fileState(qint32 id)
    {
        catalogue::TTxDataModule data(folder.path(QStringLiteral("local.mdb")));
        return data.readRow(id).value().fileState.value_or(-1);
    }

    // The program folder (catalogue plus Ring) and the web root that each test's nginx serves.
    // Both are fresh per test and removed with the fixture.
    test::TempProgramFolder folder;
    QTemporaryDir www;
};

} // namespace

TEST_F(GetEndToEnd, ThreeMirrorsGiveTheVerifiedFileAndMarkTheRow)
{
    const QByteArray content = test::reliability::patternBytes(1000003, 1);
    publish(QStringLiteral("three.mp3"), content, www);
    // Three server blocks over one web root, rate-limited to 300k, 200k and 100k, so the file can
    // be fetched in pieces from every mirror.
    NginxServer nginx(www.path(), { { "300k", "" }, { "200k", "" }, { "100k", "" } });
    nginx.start();
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")),
        { row(7, QStringLiteral("three.mp3"), content,
            { nginx.url(0, "/three.mp3"), nginx.url(1, "/three.mp3"), nginx.url(2, "/three.mp3") }) });
    const GetRun run = get({ QStringLiteral("7") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ring(QStringLiteral("three.mp3")), content);
    // A verified download leaves neither the .map nor the .data working file behind.
    EXPECT_FALSE(inRing(QStringLiteral("three.mp3.map")));
    EXPECT_FALSE(inRing(QStringLiteral("three.mp3.data")));
    EXPECT_EQ(fileState(7), 1);
    QFile log(nginx.accessLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Every mirror's port must appear in the access log with a 206 GET. That means each served at
    // least one range request, so the file was really split across all three.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(text.contains(QByteArray::number(nginx.port(i)).append(" 206 GET"))) << "mirror " << i;
}

TEST_F(GetEndToEnd, SeveralFilesDownloadAtOnceAndRowsOfOneFileWaitForEachOther)
{
    // Four files from a rate-limited mirror, each taking a second or more; and two more
    // rows naming one file, whose download takes that file's lock.
    std::vector<catalogue::CatalogueRow> rows;
    std::vector<QByteArray> contents;
    // A single mirror limited to 200k, so each file of about 300000 bytes takes over a second and
    // downloads overlap in time.
    NginxServer nginx(www.path(), { { "200k", "" } });
    nginx.start();
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("many%1.mp3").arg(i);
        // Sizes 300000 to 300003 with distinct seeds keep the four files apart, so a mix-up would
        // show as a content mismatch.
        contents.push_back(test::reliability::patternBytes(300000 + i, 20 + i));
        publish(name, contents.back(), www);
        rows.push_back(row(60 + i, name, contents.back(), { nginx.url(0, "/" + name.toStdString()) }));
    }
    const QByteArray shared = test::reliability::patternBytes(250000, 30);
    publish(QStringLiteral("shared.mp3"), shared, www);
    rows.push_back(row(71, QStringLiteral("shared.mp3"), shared, { nginx.url(0, "/shared.mp3") }));
    // Rows 71 and 70 name the same file. Both must end with fileState 1 and no "another download"
    // error, so the second has to wait for the first rather than fail.
    rows.push_back(row(70, QStringLiteral("shared.mp3"), shared, { nginx.url(0, "/shared.mp3") }));
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")), rows);

    // Started by hand instead of through get() so the Ring folder can be polled while the
    // downloads run.
    QProcess p;
    p.start(QStringLiteral(TUNELIX_GET_PATH),
        args({ QStringLiteral("--jobs"), QStringLiteral("4"), QStringLiteral("--all") }));
    ASSERT_TRUE(p.waitForStarted());
    // Several maps on disk at one moment: several downloads run at once.
    int mostMaps = 0;
    // Polls every 10 ms and records the largest number of .map files seen at once. A count of at
    // least 2 proves downloads ran side by side under --jobs 4.
    while (!p.waitForFinished(10)) {
        const auto maps = QDir(folder.path(QStringLiteral("Ring"))).entryList({ QStringLiteral("*.map") }).size();
        mostMaps = std::max(mostMaps, int(maps));
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_GE(mostMaps, 2);
    EXPECT_TRUE(out.contains(QStringLiteral("6 rows in the catalogue, 6 ringtones downloaded and verified, 0 failed")))
        << out.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("another download"))) << err.toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ring(QStringLiteral("many%1.mp3").arg(i)), contents[std::size_t(i)]) << i;
        EXPECT_EQ(fileState(60 + i), 1) << i;
    }
    EXPECT_EQ(ring(QStringLiteral("shared.mp3")), shared);
    EXPECT_EQ(fileState(70), 1);
    EXPECT_EQ(fileState(71), 1);
    EXPECT_TRUE(QDir(folder.path(QStringLiteral("Ring")))
                    .entryList({ QStringLiteral("*.map"), QStringLiteral("*.data") })
                    .isEmpty());
}

TEST_F(GetEndToEnd, SlowMirrorFinishesWhileItsBytesArrive)
{
    // 4 KB/s: the file's only segment takes about ten seconds, well past the 3 s of
    // inactivity allowed; but bytes arrive all the while, so the download is alive.
    const QByteArray content = test::reliability::patternBytes(40000, 5);
    publish(QStringLiteral("slow.mp3"), content, www);
    // At 4k the 40000 bytes take about ten seconds, well over the 3000 ms inactivity setting from
    // args().
    NginxServer nginx(www.path(), { { "4k", "" } });
    nginx.start();
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")),
        { row(9, QStringLiteral("slow.mp3"), content, { nginx.url(0, "/slow.mp3") }) });
    // With --attempts 1 no retry can cover a timeout: the single attempt has to survive.
    const GetRun run = get({ QStringLiteral("--attempts"), QStringLiteral("1"), QStringLiteral("9") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ring(QStringLiteral("slow.mp3")), content);
}

TEST_F(GetEndToEnd, KilledMidDownloadResumesFromItsMap)
{
    // 1500000 bytes at 150k take roughly ten seconds, which leaves time to catch the map with some
    // segments completed and others not.
    const QByteArray content = test::reliability::patternBytes(1500000, 2);
    publish(QStringLiteral("kill.mp3"), content, www);
    NginxServer slow(www.path(), { { "150k", "" } });
    slow.start();
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")),
        { row(9, QStringLiteral("kill.mp3"), content, { slow.url(0, "/kill.mp3") }) });
    QProcess p;
    p.start(QStringLiteral(TUNELIX_GET_PATH), args({ QStringLiteral("9") }));
    ASSERT_TRUE(p.waitForStarted());
    QElapsedTimer t;
    t.start();
    QByteArray mapText;
    // Waits up to 60 s for two "Completed = True" entries before killing. If the time runs out,
    // the ASSERT after the kill stops the test.
    while (t.elapsed() < 60000) { // until at least two segments are recorded
        mapText = ring(QStringLiteral("kill.mp3.map"));
        if (mapText.count("Completed = True") >= 2)
            break;
        QThread::msleep(20);
    }
    ::kill(pid_t(p.processId()), SIGKILL);
    // Reaps the killed process before its files are inspected.
    p.waitForFinished(tunelix::test::kPatienceMs);
    ASSERT_GE(mapText.count("Completed = True"), 2);
    ASSERT_TRUE(inRing(QStringLiteral("kill.mp3.data")));
    // The map on disk is whole (replaced atomically), whatever moment the kill hit.
    transfer::TDownloadMap map;
    // Parsing the map left by SIGKILL must succeed. A half-written map would throw here.
    ASSERT_NO_THROW(transfer::TTextComponentStreamer::fromText(ring(QStringLiteral("kill.mp3.map")), map));
    std::vector<std::uint32_t> done;
    for (const auto &s : map.Segments())
        if (s.Completed)
            done.push_back(s.SegmentBegin);
    ASSERT_FALSE(done.empty());
    slow.stop();

    // An unlimited mirror, so the resumed run finishes quickly.
    NginxServer fast(www.path(), { { "", "" } });
    fast.start();
    // Point the row at the new mirror: same FileID, size and MD5, so the map still fits.
    QFile::remove(folder.path(QStringLiteral("local.mdb")));
    folder.createCatalogue();
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")),
        { row(9, QStringLiteral("kill.mp3"), content, { fast.url(0, "/kill.mp3") }) });
    const GetRun run = get({ QStringLiteral("9") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ring(QStringLiteral("kill.mp3")), content);
    EXPECT_FALSE(inRing(QStringLiteral("kill.mp3.map")));
    QFile log(fast.accessLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // No completed segment may be requested again. For example, if the segment starting at 0 was
    // recorded as done, the log must not contain "bytes=0-".
    for (std::uint32_t begin : done)
        EXPECT_FALSE(text.contains(QByteArray("\"bytes=").append(QByteArray::number(begin)).append("-"))) << begin;
}

TEST_F(GetEndToEnd, Md5MismatchDeletesBothFilesAndFails)
{
    const QByteArray content = test::reliability::patternBytes(300000, 3);
    publish(QStringLiteral("bad.mp3"), content, www);
    NginxServer nginx(www.path(), { { "", "" } });
    nginx.start();
    auto r = row(11, QStringLiteral("bad.mp3"), content, { nginx.url(0, "/bad.mp3") });
    r.md5Code = QStringLiteral("00000000000000000000000000000000");
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")), { r });
    // One attempt only, so the failure is reported at once. The row, data and map must all be
    // gone, and fileState must stay 0.
    const GetRun run = get({ QStringLiteral("--attempts"), QStringLiteral("1"), QStringLiteral("11") });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("11 bad.mp3: MD5 mismatch"))) << run.err.toStdString();
    EXPECT_FALSE(inRing(QStringLiteral("bad.mp3")));
    EXPECT_FALSE(inRing(QStringLiteral("bad.mp3.map")));
    EXPECT_FALSE(inRing(QStringLiteral("bad.mp3.data")));
    EXPECT_EQ(fileState(11), 0);
}

TEST_F(GetEndToEnd, DeadAndWrongSizeMirrorsBesideAGoodOneWithAll)
{
    const QByteArray content = test::reliability::patternBytes(700001, 4);
    publish(QStringLiteral("mix.mp3"), content, www);
    QTemporaryDir other;
    // The same name with one byte more than the real file, so mirror 0 serves a wrong-size copy.
    publish(QStringLiteral("mix.mp3"), test::reliability::patternBytes(700002, 5), other); // same name, another size
    // Server 0 is unlimited but serves from the other root, with the wrong size. Server 1 serves
    // the real file at 400k.
    NginxServer nginx(www.path(), { { "", "root " + other.path().toStdString() + ";" }, { "400k", "" } });
    nginx.start();
    // A free port with nothing listening gives the first address a dead mirror.
    const std::string dead = "http://127.0.0.1:" + std::to_string(NginxServer::freePort()) + "/mix.mp3";
    const QByteArray second = test::reliability::patternBytes(150000, 6);
    publish(QStringLiteral("second.mp3"), second, www);
    // Row 20 lists the dead, wrong-size and good mirrors in that order. Row 19 lists only the good
    // one, so --all must handle both.
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")),
        { row(20, QStringLiteral("mix.mp3"), content, { dead, nginx.url(0, "/mix.mp3"), nginx.url(1, "/mix.mp3") }),
            row(19, QStringLiteral("second.mp3"), second, { nginx.url(1, "/second.mp3") }) });
    const GetRun run = get({ QStringLiteral("--all") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ring(QStringLiteral("mix.mp3")), content);
    EXPECT_EQ(ring(QStringLiteral("second.mp3")), second);
    EXPECT_EQ(fileState(20), 1);
    EXPECT_EQ(fileState(19), 1);
    QFile log(nginx.accessLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The wrong-size mirror had at most the GET sent beside its HEAD, whose bytes never
    // reached the file (which is right, above).
    EXPECT_LE(log.readAll().count(QByteArray::number(nginx.port(0)).append(" 206 GET")), 1);
}

TEST_F(GetEndToEnd, RowWithoutAddressesAndUnknownRowsFailWithAReason)
{
    // A row built without row(), so its links stay as sampleRow made them. The program must report
    // it as having no usable address.
    auto r = test::sampleRow(30, QStringLiteral("nolink.mp3"));
    // A name starting with ../ would resolve outside Ring into the program folder itself. The two
    // checks at the end look exactly there.
    auto evil = test::sampleRow(31, QStringLiteral("../evil.mp3"));
    evil.webLinks[0] = QString::fromLatin1(extlib::encodeLink("http://127.0.0.1:1/e.mp3", extlib::linkKey(31)));
    test::writeCatalogue(folder.path(QStringLiteral("local.mdb")), { r, evil });
    // Id 32 is in no row, so the run must name it as missing while still reporting the other two.
    const GetRun run = get({ QStringLiteral("30"), QStringLiteral("31"), QStringLiteral("32") });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("30 nolink.mp3: no usable download address"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("31 ../evil.mp3: file name leaves the Ring folder")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("32: no such row"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("evil.mp3"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("evil.mp3.map"))));
}
