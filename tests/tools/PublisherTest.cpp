/*
 * Checks publishing, signing and key listing by publishing mp3 fixtures into a release folder and
 * reading back what was written there: each book's daily file, the ver.xml manifest, the Ring
 * copies and the links pages. A suite fixture encodes two mp3 files once. Each test copies them
 * under chosen names into source folders inside its own TempProgramFolder, and builds options with
 * two mirrors and a fixed time so that times and links can be compared as text. Several tests
 * publish book 1 and then book 2 into the same release folder, because the second run reads what
 * the first left behind. A parameterised table lists inputs that must throw PublishError before
 * any release folder exists.
 */
#include "publish/Publisher.h"

#include "extlib/LinkCodec.h"
#include "extlib/Md5.h"
#include "publish/Signing.h"
#include "rowset/RowsetReader.h"
#include "rowset/RowsetWriter.h"
#include "support/Mp3Fixture.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "update/Manifest.h"
#include "update/ManifestSignature.h"
#include "update/Publish.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <ctime>

using namespace tunelix;
using publish::PublishError;
using publish::PublishOptions;

namespace {

class Publisher : public ::testing::Test
{
public:
    // Runs once before the suite's first test. The two fixtures are written with different
    // arguments, so their bytes and MD5 differ, and copying b.mp3 under an old name counts as a
    // changed ringtone.
    static void SetUpTestSuite()
    {
        // Encoding is the slow part: make the fixtures once for the suite.
        s_mp3 = new QTemporaryDir;
        test::writeMp3(s_mp3->filePath(QStringLiteral("a.mp3")), 1.0, 440);
        test::writeMp3(s_mp3->filePath(QStringLiteral("b.mp3")), 2.0, 660);
    }
    static void TearDownTestSuite()
    {
        // Destroying the QTemporaryDir removes its folder along with both fixtures.
        delete s_mp3;
        s_mp3 = nullptr;
    }

    // Copies the fixture named by from into the folder under every given name and returns the
    // folder's path. QFile::copy never overwrites, so a name already present keeps its earlier
    // content when a folder is reused.
    QString source(const QString &folder, const QStringList &names, const char *from = "a.mp3")
    {
        const QString dir = work.path(folder);
        QDir().mkpath(dir);
        for (const QString &name : names)
            QFile::copy(s_mp3->filePath(QLatin1String(from)), dir + QLatin1Char('/') + name);
        return dir;
    }

    // The first mirror has no trailing slash and the second has one; the first test shows that
    // both produce ".../Ring/<name>" links. The fixed time makes LastDateTime predictable.
    PublishOptions options(const QString &sourceFolder, int book)
    {
        PublishOptions o;
        o.sourceFolder = sourceFolder;
        o.releaseFolder = work.path(QStringLiteral("release"));
        o.book = book;
        o.mirrors = { QStringLiteral("http://127.0.0.1:8081"), QStringLiteral("http://127.0.0.2:8082/") };
        o.now = QDateTime(QDate(2026, 12, 11), QTime(9, 30, 15));
        return o;
    }

    // Reads release/daily/<book>.daily in whichever form it was written; the binary-form test
    // reads both forms through this.
    rowset::Rowset daily(int book)
    {
        return rowset::readRowsetFile(work.path(QStringLiteral("release/daily/%1.daily").arg(book)));
    }

    // Shared by every test of the suite and by PublisherRefuses; each test gets its own work
    // folder.
    static QTemporaryDir *s_mp3;
    test::TempProgramFolder work;
};

QTemporaryDir *Publisher::s_mp3 = nullptr;

// One name is not ASCII and one holds an apostrophe, so the links must carry the percent-encoded
// name.
TEST_F(Publisher, WritesRingtonesDailyFileAndManifest)
{
    PublishOptions o
        = options(source(QStringLiteral("src1"), { QStringLiteral("晨光.mp3"), QStringLiteral("Don't Stop.mp3") }), 1);
    o.pageMirrors = { QStringLiteral("http://127.0.0.3:8083/") };
    const auto result = publish::publishRelease(o);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.changed, 0);

    const rowset::Rowset rows = daily(1);
    ASSERT_EQ(rows.rowCount(), 2);
    const int id = rows.requireColumn(QStringLiteral("FileID"));
    const int name = rows.requireColumn(QStringLiteral("FileName"));
    for (int r = 0; r < rows.rowCount(); ++r) {
        const qint32 fileId = rows.text(r, id).toInt();
        const QString fileName = rows.text(r, name);
        const QString ring = work.path(QStringLiteral("release/Ring/") + fileName);
        ASSERT_TRUE(QFile::exists(ring)) << fileName.toStdString();
        EXPECT_EQ(rows.text(r, rows.requireColumn(QStringLiteral("MD5Code"))), extlib::FileDirectoryMD5(ring));
        EXPECT_EQ(rows.text(r, rows.requireColumn(QStringLiteral("FileSize"))).toLongLong(), QFileInfo(ring).size());
        // Both rows come from a.mp3, so both have the same SongLength.
        EXPECT_EQ(rows.text(r, rows.requireColumn(QStringLiteral("SongLength"))), QStringLiteral("1"));
        EXPECT_EQ(
            rows.text(r, rows.requireColumn(QStringLiteral("LastDateTime"))), QStringLiteral("2026-12-11T09:30:15"));

        // Each link is encoded with a key derived from its row's FileID, so it decodes only with
        // that FileID's key.
        const QByteArray key = extlib::linkKey(fileId);
        const QByteArray encoded = QUrl::toPercentEncoding(fileName);
        EXPECT_EQ(extlib::decodeLink(rows.text(r, rows.requireColumn(QStringLiteral("WebLink"))).toLatin1(), key),
            QByteArray("http://127.0.0.1:8081/Ring/").append(encoded));
        EXPECT_EQ(extlib::decodeLink(rows.text(r, rows.requireColumn(QStringLiteral("WebLink1"))).toLatin1(), key),
            QByteArray("http://127.0.0.2:8082/Ring/").append(encoded));
        // A page mirror makes WebLink2 point at links/<FileID>.html, and the page written into the
        // release holds the second mirror's link.
        const QByteArray page
            = extlib::decodeLink(rows.text(r, rows.requireColumn(QStringLiteral("WebLink2"))).toLatin1(), key);
        EXPECT_EQ(page, QByteArray("http://127.0.0.3:8083/links/").append(QByteArray::number(fileId)).append(".html"));
        EXPECT_TRUE(work.readFile(QStringLiteral("release/links/%1.html").arg(fileId))
                        .contains(QByteArray("http://127.0.0.2:8082/Ring/").append(encoded)));
        // With two mirrors and one page mirror, the fourth link column stays empty.
        EXPECT_TRUE(rows.text(r, rows.requireColumn(QStringLiteral("WebLink3"))).isEmpty());
    }

    // The single manifest row names book 1's daily file, its save folder, its address on the first
    // mirror, and that file's MD5 and size.
    const rowset::Rowset manifest = rowset::readRowsetFile(work.path(QStringLiteral("release/ver.xml")));
    ASSERT_EQ(manifest.rowCount(), 1);
    EXPECT_EQ(manifest.text(0, manifest.requireColumn(QStringLiteral("F_FileName"))), QStringLiteral("1.daily"));
    EXPECT_EQ(manifest.text(0, manifest.requireColumn(QStringLiteral("F_SaveDir"))), QStringLiteral("daily"));
    EXPECT_EQ(manifest.text(0, manifest.requireColumn(QStringLiteral("F_Link"))),
        QStringLiteral("http://127.0.0.1:8081/daily/1.daily"));
    EXPECT_EQ(manifest.text(0, manifest.requireColumn(QStringLiteral("F_MD5"))),
        extlib::FileDirectoryMD5(work.path(QStringLiteral("release/daily/1.daily"))));
    EXPECT_EQ(manifest.text(0, manifest.requireColumn(QStringLiteral("F_Size"))).toLongLong(),
        QFileInfo(work.path(QStringLiteral("release/daily/1.daily"))).size());
}

// Every row of the manifest carries its file's size, in both forms, also a row an older
// publisher wrote without one, and an updater reads it back.
TEST_F(Publisher, TheManifestListsEveryFilesSizeInBothForms)
{
    // Each pass removes the release folder first, so the second form starts from nothing;
    // SCOPED_TRACE names the form in any failure.
    for (const auto form : { PublishOptions::Form::Xml, PublishOptions::Form::Binary }) {
        SCOPED_TRACE(form == PublishOptions::Form::Xml ? "xml" : "binary");
        QDir(work.path(QStringLiteral("release"))).removeRecursively();
        PublishOptions o = options(source(QStringLiteral("src1"), { QStringLiteral("a.mp3") }), 1);
        o.form = form;
        publish::publishRelease(o);
        // Book 1's row as an older publisher wrote it: no F_Size column at all.
        auto entries = update::readManifest(work.path(QStringLiteral("release/ver.xml")));
        ASSERT_EQ(entries.size(), 1u);
        // Dropping the last column from the columns and from every row relies on F_Size being the
        // last column that manifestRowset writes.
        entries[0].size.reset();
        rowset::Rowset older = update::manifestRowset(entries);
        older.columns.pop_back();
        for (auto &row : older.rows)
            row.pop_back();
        rowset::writeRowsetFile(work.path(QStringLiteral("release/ver.xml")), older);
        EXPECT_EQ(update::readManifest(work.path(QStringLiteral("release/ver.xml")))[0].size, std::nullopt);

        // Publishing book 2 rewrites the manifest, and both entries, including book 1's older row,
        // must now carry the size of their daily file.
        PublishOptions next = options(source(QStringLiteral("src2"), { QStringLiteral("b.mp3") }), 2);
        next.form = form;
        publish::publishRelease(next);
        const auto listed = update::readManifest(work.path(QStringLiteral("release/ver.xml")));
        ASSERT_EQ(listed.size(), 2u);
        for (const auto &entry : listed)
            EXPECT_EQ(entry.size, QFileInfo(work.path(QStringLiteral("release/daily/") + entry.fileName)).size())
                << entry.fileName.toStdString();
    }
}

// The key listed for updaters is only ever a public key, whatever else the file holds.
TEST_F(Publisher, OnlyThePublicKeyIsPublishedEvenFromAFileThatAlsoHoldsThePrivateKey)
{
    // Book 1 gives the release a manifest, to which the key is then added as a second entry.
    publish::publishRelease(options(source(QStringLiteral("src1"), { QStringLiteral("a.mp3") }), 1));
    const update::SigningKey key = update::SigningKey::generate();
    const QString both = work.path(QStringLiteral("both.pem"));
    // The file holds the private key followed by the public key, and only the public part may come
    // out.
    work.writeFile(QStringLiteral("both.pem"), key.privatePem() + key.publicKey().pem());
    publish::listPublicKey(work.path(QStringLiteral("release")), both, QStringLiteral("http://127.0.0.1:8081/"));
    const QByteArray published = work.readFile(QStringLiteral("release/update-key.pub"));
    EXPECT_FALSE(published.contains("PRIVATE")) << published.toStdString();
    EXPECT_EQ(published, key.publicKey().pem());
    // The key file becomes the second manifest entry, with the MD5 and size of exactly the bytes
    // published.
    const auto listed = update::readManifest(work.path(QStringLiteral("release/ver.xml")));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].md5, extlib::FileDirectoryMD5(work.path(QStringLiteral("release/update-key.pub"))));
    EXPECT_EQ(listed[1].size, published.size());

    // A file with a private key only is no key to publish.
    work.writeFile(QStringLiteral("private.pem"), key.privatePem());
    // The refusal must also leave the key published earlier untouched.
    EXPECT_THROW(publish::listPublicKey(work.path(QStringLiteral("release")), work.path(QStringLiteral("private.pem")),
                     QStringLiteral("http://127.0.0.1:8081/")),
        PublishError);
    EXPECT_EQ(work.readFile(QStringLiteral("release/update-key.pub")), published);
}

// A release folder without an earlier signature does not know its sequence: restarting at
// 1 would have every updater refuse this release and every later one.
TEST_F(Publisher, AFirstSignatureNeedsItsSequenceNumberGiven)
{
    // After this the release has a manifest but no ver.xml.sig, so no earlier sequence number
    // exists.
    publish::publishRelease(options(source(QStringLiteral("src1"), { QStringLiteral("a.mp3") }), 1));
    const QString keyFile = work.path(QStringLiteral("release.key"));
    publish::makeKeyPair(keyFile);
    publish::SignOptions signing;
    signing.releaseFolder = work.path(QStringLiteral("release"));
    signing.keyFiles = { keyFile };
    // The tool asks before it publishes anything, and the signing itself refuses too.
    EXPECT_THROW(publish::checkSequence(signing), PublishError);
    // signRelease is expected to throw, and its message must tell the user to pass --sequence.
    try {
        publish::signRelease(signing);
        ADD_FAILURE() << "signed without a sequence";
    } catch (const PublishError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("give --sequence N"))) << e.what();
    }
    // A refused signing writes no signature file.
    EXPECT_FALSE(QFile::exists(work.path(QStringLiteral("release/ver.xml.sig"))));
    signing.sequence = 41;
    EXPECT_NO_THROW(publish::checkSequence(signing));
    EXPECT_EQ(publish::signRelease(signing).sequence, 41u);
    // With the number cleared, the signature just written supplies 41, so the next one is 42.
    signing.sequence.reset();
    EXPECT_NO_THROW(publish::checkSequence(signing)) << "the release's last signature gives the next number";
    EXPECT_EQ(publish::signRelease(signing).sequence, 42u);
}

// Publishes the same sources once in XML and, after removing the release, once in binary, then
// compares the rows read back from each.
TEST_F(Publisher, BinaryFormHoldsWhatTheXmlFormHolds)
{
    const QString src
        = source(QStringLiteral("src1"), { QStringLiteral("晨光.mp3"), QStringLiteral("Don't Stop.mp3") });
    publish::publishRelease(options(src, 1));
    const rowset::Rowset xmlDaily = daily(1);
    const rowset::Rowset xmlManifest = rowset::readRowsetFile(work.path(QStringLiteral("release/ver.xml")));
    ASSERT_TRUE(QDir(work.path(QStringLiteral("release"))).removeRecursively());

    PublishOptions o = options(src, 1);
    o.form = PublishOptions::Form::Binary;
    publish::publishRelease(o);
    // Both binary files start with the same five-byte header; readRowsetFile reads either form
    // below.
    EXPECT_TRUE(work.readFile(QStringLiteral("release/daily/1.daily")).startsWith(QByteArray("\x01\x07TG!", 5)));
    EXPECT_TRUE(work.readFile(QStringLiteral("release/ver.xml")).startsWith(QByteArray("\x01\x07TG!", 5)));
    const rowset::Rowset binDaily = daily(1);
    const rowset::Rowset binManifest = rowset::readRowsetFile(work.path(QStringLiteral("release/ver.xml")));

    // Column names, types and nullability must match in every column; values are compared except
    // in the listed columns. An ASSERT failing here returns from the lambda only.
    const auto same = [](const rowset::Rowset &a, const rowset::Rowset &b, const QStringList &except) {
        ASSERT_EQ(a.columns.size(), b.columns.size());
        ASSERT_EQ(a.rowCount(), b.rowCount());
        for (size_t c = 0; c < a.columns.size(); ++c) {
            EXPECT_EQ(a.columns[c].name, b.columns[c].name);
            EXPECT_EQ(a.columns[c].type, b.columns[c].type) << a.columns[c].name.toStdString();
            EXPECT_EQ(a.columns[c].nullable, b.columns[c].nullable) << a.columns[c].name.toStdString();
            if (except.contains(a.columns[c].name))
                continue;
            for (int r = 0; r < a.rowCount(); ++r) {
                EXPECT_EQ(a.isNull(r, int(c)), b.isNull(r, int(c)));
                EXPECT_EQ(a.text(r, int(c)), b.text(r, int(c)));
            }
        }
    };
    same(xmlDaily, binDaily, {});
    // The checksum and the size of each form's own bytes.
    same(xmlManifest, binManifest, { QStringLiteral("F_MD5"), QStringLiteral("F_Size") });
    EXPECT_EQ(binManifest.text(0, binManifest.requireColumn(QStringLiteral("F_MD5"))),
        extlib::FileDirectoryMD5(work.path(QStringLiteral("release/daily/1.daily"))));

    // The next book in XML keeps reading the binary one it extends.
    publish::publishRelease(options(source(QStringLiteral("src2"), { QStringLiteral("c.mp3") }), 2));
    const rowset::Rowset manifest = rowset::readRowsetFile(work.path(QStringLiteral("release/ver.xml")));
    EXPECT_EQ(manifest.rowCount(), 2);
    EXPECT_EQ(daily(2).text(0, 0), QStringLiteral("3"));
}

// The times are wall-clock times as written: a changed row's later time must not depend
// on the zone the publisher runs in (west of UTC it once came out equal to the old one).
TEST_F(Publisher, ChangedRowGetsALaterTimeInAnyTimeZone)
{
    // Saves TZ and whether it was set, so the environment can be restored after the loop. tzset
    // makes the C library read TZ again.
    const QByteArray saved = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : { "UTC", "America/Los_Angeles", "Asia/Shanghai" }) {
        qputenv("TZ", zone);
        tzset();
        // Each zone starts with an empty release folder. The source folders are reused, but copies
        // are never overwritten, so their content stays the same.
        QDir(work.path(QStringLiteral("release"))).removeRecursively();
        publish::publishRelease(options(source(QStringLiteral("z1"), { QStringLiteral("y.mp3") }), 1));
        // z2 holds y.mp3 copied from b.mp3, so book 2 changes y.mp3's row. Both books use the same
        // fixed time, yet the changed row must come out one second later, 09:30:16.
        publish::publishRelease(options(source(QStringLiteral("z2"), { QStringLiteral("y.mp3") }, "b.mp3"), 2));
        const auto when = [&](int book) {
            const rowset::Rowset rows = daily(book);
            return rows.text(0, rows.requireColumn(QStringLiteral("LastDateTime")));
        };
        // The times are compared as written text, so a zone offset would show up as a different
        // hour.
        EXPECT_EQ(when(1), QStringLiteral("2026-12-11T09:30:15")) << zone;
        EXPECT_EQ(when(2), QStringLiteral("2026-12-11T09:30:16")) << zone;
    }
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

// Book 1 holds x.mp3 and y.mp3; book 2's sources hold a new take of y.mp3 (from b.mp3) and a new
// z.mp3.
TEST_F(Publisher, NextBookContinuesFileIdsKeepsOlderBooksAndKeepsIdsOfChangedNames)
{
    publish::publishRelease(
        options(source(QStringLiteral("src1"), { QStringLiteral("x.mp3"), QStringLiteral("y.mp3") }), 1));
    const QByteArray book1 = work.readFile(QStringLiteral("release/daily/1.daily"));

    // Book 2: a new take of y.mp3 and a new ringtone.
    const auto result = publish::publishRelease(
        options(source(QStringLiteral("src2"), { QStringLiteral("y.mp3"), QStringLiteral("z.mp3") }, "b.mp3"), 2));
    // z.mp3 is the one added and y.mp3 the one changed; new ids continue after book 1's ids 1 and
    // 2.
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.changed, 1);
    EXPECT_EQ(result.firstNewFileId, 3);

    const rowset::Rowset rows = daily(2);
    std::map<QString, int> ids;
    for (int r = 0; r < rows.rowCount(); ++r)
        ids[rows.text(r, rows.requireColumn(QStringLiteral("FileName")))]
            = rows.text(r, rows.requireColumn(QStringLiteral("FileID"))).toInt();
    // The changed name keeps the id it had in book 1.
    EXPECT_EQ(ids[QStringLiteral("y.mp3")], 2);
    EXPECT_EQ(ids[QStringLiteral("z.mp3")], 3);
    // Published in the same second as book 1, the changed row still gets a later time, or
    // the merge would keep the old row.
    EXPECT_GT(rows.rows[0][rows.requireColumn(QStringLiteral("LastDateTime"))].toDateTime(),
        daily(1).rows[1][daily(1).requireColumn(QStringLiteral("LastDateTime"))].toDateTime());
    // The mirrors now serve the new take.
    EXPECT_EQ(extlib::FileDirectoryMD5(work.path(QStringLiteral("release/Ring/y.mp3"))),
        extlib::FileDirectoryMD5(s_mp3->filePath(QStringLiteral("b.mp3"))));

    // Book 1's daily file must be unchanged byte for byte, and the manifest must list both books
    // in publishing order.
    EXPECT_EQ(work.readFile(QStringLiteral("release/daily/1.daily")), book1);
    const rowset::Rowset manifest = rowset::readRowsetFile(work.path(QStringLiteral("release/ver.xml")));
    ASSERT_EQ(manifest.rowCount(), 2);
    EXPECT_EQ(manifest.text(0, manifest.requireColumn(QStringLiteral("F_FileName"))), QStringLiteral("1.daily"));
    EXPECT_EQ(manifest.text(1, manifest.requireColumn(QStringLiteral("F_FileName"))), QStringLiteral("2.daily"));
}

// name is used as the instantiated test's name. arrange changes the work folder or the options
// after the default source has been made.
struct RefusedCase
{
    const char *name;
    std::function<void(Publisher &, PublishOptions &)> arrange;
};

class PublisherRefuses : public Publisher, public ::testing::WithParamInterface<RefusedCase>
{
};

// Every case starts from a valid source folder holding ok.mp3, so the refusal comes from what
// arrange adds or changes. The release folder must not even be created.
TEST_P(PublisherRefuses, AndWritesNothing)
{
    PublishOptions o = options(source(QStringLiteral("src"), { QStringLiteral("ok.mp3") }), 1);
    GetParam().arrange(*this, o);
    EXPECT_THROW(publish::publishRelease(o), PublishError);
    EXPECT_FALSE(QDir(o.releaseFolder).exists());
}

INSTANTIATE_TEST_SUITE_P(Table, PublisherRefuses,
    ::testing::Values(RefusedCase { "EmptyFolder",
                          [](Publisher &p, PublishOptions &o) {
                              // The folder exists but holds no file.
                              o.sourceFolder = p.work.path(QStringLiteral("empty"));
                              QDir().mkpath(o.sourceFolder);
                          } },
        RefusedCase { "MissingFolder",
            [](Publisher &p, PublishOptions &o) { o.sourceFolder = p.work.path(QStringLiteral("none")); } },
        RefusedCase { "TextNamedMp3",
            [](Publisher &p, PublishOptions &o) {
                // 500 lines of text under an mp3 name.
                p.work.writeFile(QStringLiteral("src/fake.mp3"), QByteArray("not audio at all\n").repeated(500));
                (void)o;
            } },
        RefusedCase {
            "EmptyMp3", [](Publisher &p, PublishOptions &) { p.work.writeFile(QStringLiteral("src/empty.mp3"), {}); } },
        RefusedCase { "OtherFile",
            [](Publisher &p, PublishOptions &) { p.work.writeFile(QStringLiteral("src/readme.txt"), "x"); } },
        RefusedCase { "SameNameOtherCase",
            [](Publisher &p, PublishOptions &) {
                // OK.MP3 next to ok.mp3: two names that differ only in case.
                QFile::copy(p.work.path(QStringLiteral("src/ok.mp3")), p.work.path(QStringLiteral("src/OK.MP3")));
            } },
        RefusedCase { "BackslashInName",
            [](Publisher &p, PublishOptions &) {
                // The fixture folder maps '\\' to '/', so the name is put together here.
                ASSERT_TRUE(QFile::copy(p.work.path(QStringLiteral("src/ok.mp3")),
                    p.work.path(QStringLiteral("src")) + QStringLiteral("/a\\b.mp3")));
            } },
        RefusedCase { "LineFeedInName",
            [](Publisher &p, PublishOptions &) {
                // A name that would print a forged line of its own on a terminal.
                ASSERT_TRUE(QFile::copy(p.work.path(QStringLiteral("src/ok.mp3")),
                    p.work.path(QStringLiteral("src")) + QStringLiteral("/x.mp3\nok.mp3")));
            } },
        RefusedCase { "EscapeInName",
            [](Publisher &p, PublishOptions &) {
                // A name holding a terminal escape sequence.
                ASSERT_TRUE(QFile::copy(p.work.path(QStringLiteral("src/ok.mp3")),
                    p.work.path(QStringLiteral("src")) + QStringLiteral("/\x1b[2Jx.mp3")));
            } },
        RefusedCase { "BookZero", [](Publisher &, PublishOptions &o) { o.book = 0; } },
        RefusedCase { "NoMirror", [](Publisher &, PublishOptions &o) { o.mirrors.clear(); } },
        RefusedCase { "SevenMirrors",
            [](Publisher &, PublishOptions &o) {
                // The two default mirrors plus five more make seven.
                for (int i = 0; i < 5; ++i)
                    o.mirrors << QStringLiteral("http://127.0.0.1:%1/").arg(9000 + i);
            } },
        RefusedCase {
            "NotHttp", [](Publisher &, PublishOptions &o) { o.mirrors = { QStringLiteral("ftp://127.0.0.1/") }; } },
        RefusedCase { "AddressTooLong",
            [](Publisher &, PublishOptions &o) {
                o.mirrors = { QStringLiteral("http://127.0.0.1/") + QString(140, QLatin1Char('d')) + QLatin1Char('/') };
            } }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
