// Hostile input as tables of cases, through the real code paths: the updater's file
// pass and merge pass, the link-page resolver, the updater's fetcher, and tunelix-get
// (the client's transfer engine) on hostile catalogue rows. Every case ends in a clear
// error or a skipped row; nothing is written outside the program folder and nothing
// stored before is lost.
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "extlib/LinkCodec.h"
#include "extlib/WebLinkParser.h"
#include "reliability/ReliabilitySupport.h"
#include "rowset/AdtgWriter.h"
#include "rowset/Rowset.h"
#include "rowset/RowsetWriter.h"
#include "support/CatalogueBuilder.h"
#include "support/LoopbackServer.h"
#include "support/RawHttpServer.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/FilePass.h"
#include "update/HttpFetcher.h"
#include "update/Manifest.h"
#include "update/MergePass.h"
#include "update/Publish.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>

using namespace tunelix;
using namespace tunelix::test::reliability;

namespace {

// Every file below `dir` (names relative to it), for "nothing written outside" checks.
QStringList filesBelow(const QString &dir)
{
    // Unlike entriesOf in the safety tests, only files are listed, so empty folders never count as
    // writes.
    QStringList names;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(dir).relativeFilePath(it.next());
    names.sort();
    return names;
}

// A program folder placed inside an outer folder, so that a file escaping the program
// folder would land in the outer one (or its parent) where the test can see it.
struct NestedFolder
{
    // The program root sits two levels below the outer temporary folder, at prog/app. A "../" or
    // "../../" escape therefore still lands inside the outer folder, where outside() sees it.
    QTemporaryDir outer;
    QString root() const { return outer.filePath(QStringLiteral("prog/app")); }
    // A ProgramFolder is built from root() on each call.
    ProgramFolder folder() const { return ProgramFolder(root()); }
    // Every file under the outer folder whose relative path does not begin with "prog/app/".
    QStringList outside() const
    {
        QStringList names;
        for (const QString &n : filesBelow(outer.path()))
            if (!n.startsWith(QStringLiteral("prog/app/")))
                names << n;
        return names;
    }
};

// ---------------------------------------------------------------------------------------
// Manifest rows through the file pass.

struct ManifestCase
{
    // Used as the test name suffix and by PrintTo.
    const char *name;
    QString fileName;
    QString saveDir;
    bool refused; // skipped as unsafe, nothing fetched
    QString expectInside; // accepted: where the file must land (relative), empty: a failed fetch is fine
};

// Makes GoogleTest print a case by its name, not as the raw bytes of its members.
void PrintTo(const ManifestCase &c, std::ostream *os) { *os << c.name; }

class HostileManifest : public ::testing::TestWithParam<ManifestCase>
{
};

TEST_P(HostileManifest, IsRefusedOrStaysInsideTheProgramFolder)
{
    const ManifestCase &c = GetParam();
    NestedFolder nest;
    // sub/ must exist so the backslash_folder case has a folder to land in.
    ASSERT_TRUE(QDir().mkpath(nest.root() + QStringLiteral("/sub")));
    const QByteArray body("payload of the manifest row");
    test::LoopbackServer server;
    // The counter is atomic because the handler runs on the server's thread while the test reads
    // it.
    std::atomic<int> fetches { 0 };
    server.server().Get("/f.bin", [&](const httplib::Request &, httplib::Response &res) {
        ++fetches;
        res.set_content(std::string(body.constData(), std::size_t(body.size())), "application/octet-stream");
    });
    server.start();
    update::HttpFetcher fetcher(update::FetchSettings { std::chrono::milliseconds(5000), 5 });
    const std::vector<update::ManifestEntry> manifest { { QString::fromStdString(server.url("/f.bin")), c.fileName,
        c.saveDir, test::md5Hex(body) } };
    update::FilePassResult result;
    // The callback ignores every string it is given; ASSERT_NO_THROW requires every case to end in
    // a result rather than an exception.
    ASSERT_NO_THROW(result = update::runFilePass(nest.folder(), manifest, fetcher, [](const QString &) {}));
    // Checked before the branch, so refused and accepted cases alike must leave the outer folder
    // clean.
    EXPECT_EQ(nest.outside(), QStringList()) << "written outside the program folder";
    if (c.refused) {
        EXPECT_EQ(result.unsafe, 1);
        // A refused row must not reach the server at all, not even with a fetch that is later
        // discarded.
        EXPECT_EQ(fetches.load(), 0);
    } else {
        EXPECT_EQ(result.unsafe, 0);
        // An empty expectInside covers long_name: a 404-character name exceeds common file
        // systems' 255-byte name limit, so a failed fetch is accepted as long as nothing escapes.
        if (!c.expectInside.isEmpty()) {
            QFile f(nest.root() + QLatin1Char('/') + c.expectInside);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.expectInside.toStdString();
            EXPECT_EQ(f.readAll(), body);
        }
    }
}

// Accepted cases expect their exact landing place: a quote stays in the name, and "sub\\" becomes
// sub/. Every "..", absolute path, drive folder, empty name, or name holding a NUL must be refused
// before any fetch.
INSTANTIATE_TEST_SUITE_P(Rows, HostileManifest,
    ::testing::Values(
        ManifestCase { "quote", QStringLiteral("Don't Stop.bin"), QString(), false, QStringLiteral("Don't Stop.bin") },
        ManifestCase {
            "backslash_folder", QStringLiteral("f.bin"), QStringLiteral("sub\\"), false, QStringLiteral("sub/f.bin") },
        ManifestCase { "dotdot_name", QStringLiteral("../escape.bin"), QString(), true, QString() },
        ManifestCase { "dotdot_folder", QStringLiteral("escape.bin"), QStringLiteral("..\\"), true, QString() },
        ManifestCase {
            "dotdot_deep", QStringLiteral("escape.bin"), QStringLiteral("sub\\..\\..\\..\\"), true, QString() },
        ManifestCase { "dotdot_inside", QStringLiteral("sub/../escape.bin"), QString(), true, QString() },
        ManifestCase { "absolute_name", QStringLiteral("/tmp/tunelix-escape.bin"), QString(), true, QString() },
        ManifestCase { "absolute_folder", QStringLiteral("escape.bin"), QStringLiteral("/tmp/"), true, QString() },
        ManifestCase { "drive_folder", QStringLiteral("escape.bin"), QStringLiteral("C:\\"), true, QString() },
        ManifestCase { "empty_name", QString(), QString(), true, QString() },
        ManifestCase { "nul_in_name", QStringLiteral("a") + QChar(0) + QStringLiteral("/../../b.bin"), QString(), true,
            QString() },
        ManifestCase {
            "long_name", QString(400, QLatin1Char('n')) + QStringLiteral(".bin"), QString(), false, QString() },
        ManifestCase { "unicode_name", QStringLiteral("铃声 ✓.bin"), QString(), false, QStringLiteral("铃声 ✓.bin") }),
    [](const auto &info) { return std::string(info.param.name); });

// A manifest file that is not valid text or not a recordset is a clear error.
struct ManifestFileCase
{
    const char *name;
    QByteArray bytes;
};

void PrintTo(const ManifestFileCase &c, std::ostream *os) { *os << c.name; }

class HostileManifestFile : public ::testing::TestWithParam<ManifestFileCase>
{
};

TEST_P(HostileManifestFile, IsRefusedWithAReadError)
{
    test::TempProgramFolder folder;
    // The bytes are written as ver.xml and read back through readManifest, which must throw
    // RowsetError for every case.
    folder.writeFile(QStringLiteral("ver.xml"), GetParam().bytes);
    EXPECT_THROW(update::readManifest(folder.folder().manifestFile()), rowset::RowsetError);
}

// Builds a valid one-row XML manifest with a placeholder file name, then splices in the raw bytes
// afterwards. This way the bytes reach the parser without passing through the writer's escaping.
QByteArray manifestXmlWith(const QByteArray &fileNameAttribute)
{
    QByteArray xml = rowset::rowsetToXml(update::manifestRowset(
        { { QStringLiteral("http://127.0.0.1:1/a"), QStringLiteral("PLACEHOLDER"), QString(), QStringLiteral("0") } }));
    return xml.replace("PLACEHOLDER", fileNameAttribute);
}

// The same one-row manifest in binary form, used for the truncation cases.
QByteArray manifestBinary()
{
    return rowset::rowsetToAdtg(update::manifestRowset(
        { { QStringLiteral("http://127.0.0.1:1/a"), QStringLiteral("a.bin"), QString(), QStringLiteral("0") } }));
}

// A binary manifest just within the size cap whose rows are nothing but null values: a
// token and a presence map each, every one a row of values in memory.
QByteArray nullRowsManifest(int columns)
{
    // The four manifest columns come first, then padding columns X4, X5 and so on until there are
    // `columns` in total.
    rowset::Rowset rs;
    for (const char *name : { "F_Link", "F_FileName", "F_SaveDir", "F_MD5" })
        rs.columns.push_back(rowset::makeColumn(QString::fromLatin1(name)));
    for (int c = 4; c < columns; ++c)
        rs.columns.push_back(rowset::makeColumn(QStringLiteral("X%1").arg(c)));
    QByteArray bytes = rowset::rowsetToAdtg(rs);
    bytes.chop(1); // the end token
    // Each row is one token byte plus a zero presence map of (columns + 7) / 8 bytes. With 4
    // columns that is 1 + 1 = 2 bytes; with 65535 columns it is 1 + 8192 = 8193 bytes.
    const QByteArray row = QByteArray(1, '\x07') + QByteArray((columns + 7) / 8, '\0');
    // Rows are appended while one more still fits below kMaxManifestBytes. The end token then
    // brings the total to at most the cap, so refusal must come from what the rows expand to, not
    // from the file's size.
    while (bytes.size() + row.size() < update::kMaxManifestBytes)
        bytes.append(row);
    // Puts back the end token removed above.
    return bytes.append('\x0F');
}

INSTANTIATE_TEST_SUITE_P(Files, HostileManifestFile,
    ::testing::Values(ManifestFileCase { "non_utf8_name", manifestXmlWith("\xff\xfe\x80.bin") },
        ManifestFileCase { "nul_byte", manifestXmlWith(QByteArray("a\0b", 3)) },
        ManifestFileCase { "nul_reference", manifestXmlWith("a&#0;b") },
        ManifestFileCase { "cut_short", manifestXmlWith("a.bin").left(200) },
        ManifestFileCase { "binary_cut_short", manifestBinary().left(200) },
        ManifestFileCase { "binary_header_only", manifestBinary().left(9) },
        ManifestFileCase { "html_error_page", QByteArray("<html><body>502 Bad Gateway</body></html>") },
        ManifestFileCase { "empty", QByteArray() },
        // Millions of rows would be held whole: refused by its size.
        ManifestFileCase { "larger_than_any_manifest",
            manifestXmlWith("a.bin").append(QByteArray(int(update::kMaxManifestBytes), ' ')) },
        // Within the size cap, but millions of rows of nulls: refused by what it expands to.
        ManifestFileCase { "binary_rows_of_nulls_within_the_cap", nullRowsManifest(4) },
        ManifestFileCase { "binary_65535_columns_within_the_cap", nullRowsManifest(65535) }),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Daily rows through the merge pass.

struct DailyCase
{
    // Used as the test name prefix and by PrintTo.
    const char *name;
    // Changes the rowset of three good rows (FileIDs 100..102); the hostile row is row 1.
    std::function<void(rowset::Rowset &)> spoil;
    QString dailyFileName; // the book's daily file
    QString errorContains; // empty: the merge succeeds
};

void PrintTo(const DailyCase &c, std::ostream *os) { *os << c.name; }

// Every case in both forms a server may save its daily files in: the same bad value
// gives the same error.
class HostileDaily : public ::testing::TestWithParam<std::tuple<DailyCase, test::RowsetForm>>
{
};

// Sets one cell of the named column. An invalid QVariant stands for null, so the column is marked
// nullable first. With asString, the column becomes a String column and every existing non-null
// cell is turned into text, so a value like "12abc" can sit in a numeric column in both forms.
void setColumnText(rowset::Rowset &rs, const QString &column, int row, const QVariant &value, bool asString)
{
    const int c = rs.requireColumn(column);
    if (!value.isValid())
        rs.columns[std::size_t(c)].nullable = true;
    if (asString) {
        rs.columns[std::size_t(c)].type = rowset::ColumnType::String;
        for (auto &r : rs.rows)
            if (r[std::size_t(c)].isValid())
                r[std::size_t(c)] = QVariant(r[std::size_t(c)].toString());
    }
    // Row 1 is the second daily row, FileID 101; rows 0 and 2 stay good.
    rs.rows[std::size_t(row)][std::size_t(c)] = value;
}

TEST_P(HostileDaily, EndsInAClearErrorOrAStoredRowAndKeepsEveryEarlierRow)
{
    const DailyCase &c = std::get<0>(GetParam());
    test::TempProgramFolder folder;
    // Three stored rows with FileIDs 1..3, each compared below after the merge.
    test::writeCatalogue(folder.folder().catalogueDatabase(),
        bookRows(1, 3, QStringLiteral("stored"), 4, QStringLiteral("2023-01-01T00:00:00")));
    const auto before = test::readAllRows(folder.folder().catalogueDatabase());

    rowset::Rowset rs
        = update::dailyRowset(bookRows(100, 3, QStringLiteral("daily"), 5, QStringLiteral("2024-05-01T10:00:00")));
    // Each case changes the rowset only through its spoil function; non_numeric_book changes
    // nothing there.
    c.spoil(rs);
    // The daily file is written under daily/ in the XML or binary form chosen by the second
    // parameter.
    test::writeRowsetAt(folder, QStringLiteral("daily/") + c.dailyFileName, rs, std::get<1>(GetParam()));
    // The link and MD5 stay empty; the entry only names the daily file placed above.
    const std::vector<update::ManifestEntry> manifest { { QString(), c.dailyFileName, QStringLiteral("daily\\"),
        QString() } };

    QString error;
    try {
        // Any exception is caught and its message kept, so successful and failed cases both reach
        // the checks on stored rows.
        update::runMergePass(folder.folder(), manifest);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (c.errorContains.isEmpty()) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
        EXPECT_TRUE(error.contains(c.errorContains)) << "error was: " << error.toStdString();
    }
    EXPECT_EQ(integrityCheck(folder.folder().catalogueDatabase()), QStringLiteral("ok"));
    const auto after = test::readAllRows(folder.folder().catalogueDatabase());
    // Whatever the outcome, each stored row must still exist with its original name and MD5.
    for (const auto &[id, row] : before) {
        ASSERT_EQ(after.count(id), 1u) << "stored row " << id << " lost";
        EXPECT_EQ(after.at(id).fileName, row.fileName);
        EXPECT_EQ(after.at(id).md5Code, row.md5Code);
    }
    if (error.isEmpty()) {
        // On success, all three daily rows are stored, hostile row included: 3 + 3 = 6 rows.
        EXPECT_EQ(after.size(), before.size() + 3);
    }
}

// 20000 + 4 = 20004 characters, the number quoted in the very_long_name error.
const QString kLongName = QString(20000, QLatin1Char('x')) + QStringLiteral(".mp3");

INSTANTIATE_TEST_SUITE_P(
    Rows, HostileDaily,
    ::testing::Combine(::testing::Values(
        DailyCase{"quotes", [](rowset::Rowset &rs) {
                      // SQL-like text must be stored as a literal name; the case expects the merge
                      // to succeed.
                      setColumnText(rs, QStringLiteral("FileName"), 1, QStringLiteral("Don't \"Stop\"'; drop table RngFileInfo; --.mp3"), false);
                  }, QStringLiteral("5.daily"), QString()},
        DailyCase{"very_long_name", [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("FileName"), 1, kLongName, false); },
                  QStringLiteral("5.daily"), QStringLiteral("A FileName of 20004 characters is longer than the 200")},
        DailyCase{"longest_name_that_fits",
                  [](rowset::Rowset &rs) {
                      // 196 + 4 = 200 characters, exactly the limit named in very_long_name's
                      // message, and it must be accepted.
                      setColumnText(rs, QStringLiteral("FileName"), 1, QString(QString(196, QLatin1Char('n')) + QStringLiteral(".mp3")), false);
                  },
                  QStringLiteral("5.daily"), QString()},
        DailyCase{"long_fifth_link",
                  [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("WebLink5"), 1, QString(256, QLatin1Char('w')), false); },
                  QStringLiteral("5.daily"), QStringLiteral("WebLink5 of 256 characters")},
        DailyCase{"dotdot_and_absolute_names",
                  [](rowset::Rowset &rs) {
                      // Path-like names in two rows are expected to merge without error; the merge
                      // stores names and writes no file by them.
                      setColumnText(rs, QStringLiteral("FileName"), 1, QStringLiteral("../../etc/passwd"), false);
                      setColumnText(rs, QStringLiteral("FileName"), 2, QStringLiteral("/etc/passwd"), false);
                  }, QStringLiteral("5.daily"), QString()},
        DailyCase{"negative_file_size", [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("FileSize"), 1, qlonglong(-5), false); },
                  QStringLiteral("5.daily"), QString()},
        DailyCase{"huge_file_size",
                  [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("FileSize"), 1, qlonglong(1) << 40, false); },
                  QStringLiteral("5.daily"), QStringLiteral("out of range for FileSize")},
        // An unsigned 64-bit value whose bits are -1 as a signed one: out of range, not -1.
        DailyCase{"file_size_above_2_to_the_63",
                  [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("FileSize"), 1, QVariant::fromValue<qulonglong>(~0ULL), false); },
                  QStringLiteral("5.daily"), QStringLiteral("'18446744073709551615' is out of range for FileSize")},
        DailyCase{"non_numeric_file_id",
                  [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("FileID"), 1, QStringLiteral("12abc"), true); },
                  QStringLiteral("5.daily"), QStringLiteral("not a valid integer value for FileID")},
        DailyCase{"missing_file_id",
                  [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("FileID"), 1, QVariant(), true); },
                  QStringLiteral("5.daily"), QStringLiteral("no FileID")},
        DailyCase{"garbage_last_date_time",
                  [](rowset::Rowset &rs) { setColumnText(rs, QStringLiteral("LastDateTime"), 1, QStringLiteral("31/02/yesterday"), true); },
                  QStringLiteral("5.daily"), QStringLiteral("not a valid date and time")},
        DailyCase{"non_numeric_book", [](rowset::Rowset &) {}, QStringLiteral("five.daily"),
                  QStringLiteral("not a valid integer value")}),
                       ::testing::Values(test::RowsetForm::Xml, test::RowsetForm::Binary)),
    [](const auto &info) {
        // The test name joins the case name with formName of the rowset form, so each case runs
        // once per form.
        return std::string(std::get<0>(info.param).name) + "_" + test::formName(std::get<1>(info.param));
    });

// ---------------------------------------------------------------------------------------
// Servers that misbehave, against the link-page resolver and the updater's fetcher.

using test::RawConnection;
using test::RawHttpServer;
using test::RawRequest;

TEST(HostileLinkPage, TenMegabytePageIsRefusedWholeAndAPageUnderTheLimitIsRead)
{
    std::atomic<std::int64_t> sentBig { 0 };
    RawHttpServer server([&](const RawRequest &r, RawConnection &c) {
        const bool big = r.path == "/big";
        // The address, padded with spaces, is sent as the page's last bytes.
        const std::string address = " http://127.0.0.1:9/tail.mp3 ";
        // /limit is exactly kMaxLinkPageBytes long; /big is 10 MiB, 10485760 bytes.
        const std::int64_t size = big ? std::int64_t(10) * 1024 * 1024 : extlib::kMaxLinkPageBytes;
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
        const std::string chunk(64 * 1024, 'a');
        std::int64_t sent = 0;
        // The filler is the size minus the address length, so filler plus address equals the
        // Content-Length sent.
        while (sent < size - std::int64_t(address.size())) {
            const auto n
                = std::min<std::int64_t>(std::int64_t(chunk.size()), size - std::int64_t(address.size()) - sent);
            // A failed send means the client has closed the connection, which ends the handler.
            if (!c.send(chunk.substr(0, std::size_t(n))))
                return;
            sent += n;
            // Only /big's progress is recorded, to show how far the client let it go.
            if (big)
                sentBig.store(sent);
        }
        c.send(address);
    });
    QElapsedTimer t;
    t.start();
    // The address at the very end of a page of exactly the limit is found.
    EXPECT_EQ(extlib::parseWebLink(QByteArray::fromStdString(server.url("/limit"))),
        QByteArray("http://127.0.0.1:9/tail.mp3"));
    // A page over the limit is refused as a whole, and not read to its end.
    EXPECT_EQ(extlib::parseWebLink(QByteArray::fromStdString(server.url("/big"))), QByteArray());
    // The client must stop at least one 64 KiB chunk short of the full 10 MiB.
    EXPECT_LT(sentBig.load(), std::int64_t(10) * 1024 * 1024 - 65536);
    // Both fetches together must end within three page timeouts.
    EXPECT_LT(t.elapsed(), 3 * extlib::kLinkPageTimeoutSeconds * 1000);
}

TEST(HostileLinkPage, ThousandsOfLinksGiveWholeAddressesWithinTheCapacity)
{
    std::string page;
    // 5000 links of about 30 characters each, far more than the result can hold.
    for (int i = 0; i < 5000; ++i)
        page += "<a href=\"http://127.0.0.1:9/file" + std::to_string(i) + ".mp3\">x</a>\n";
    RawHttpServer server([&](const RawRequest &, RawConnection &c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
    });
    const QByteArray out = extlib::parseWebLink(QByteArray::fromStdString(server.url("/links")));
    // The addresses come back joined without separators, at most 2047 bytes. More than 1900 shows
    // the capacity was mostly used.
    EXPECT_LE(out.size(), 2047);
    EXPECT_GT(out.size(), 1900);
    EXPECT_TRUE(out.startsWith("http://127.0.0.1:9/file0.mp3http://127.0.0.1:9/file1.mp3"));
    EXPECT_TRUE(out.endsWith(".mp3")) << "a cut address at the end";
}

TEST(HostileLinkPage, EndlessAndSlowPagesEndWithinTheTimeLimit)
{
    std::atomic<std::int64_t> sentEndless { 0 };
    RawHttpServer server([&](const RawRequest &r, RawConnection &c) {
        if (r.path == "/endless") {
            // No length, no end: only the client can end it (bounded here so the test ends).
            std::string chunk(64 * 1024, 'z');
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            // At most 4096 chunks of 64 KiB, 256 MiB in total; the loop stops early once a send
            // fails after the client leaves.
            for (int i = 0; i < 4096 && c.send(chunk); ++i)
                sentEndless += std::int64_t(chunk.size());
            c.close();
        } else if (r.path == "/slow") {
            const std::string body = "see http://127.0.0.1:9/slow.mp3 here";
            c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
            for (char ch : body) {
                if (!c.send(std::string(1, ch)))
                    return;
                // The 36-byte body at 40 ms per byte takes about 1.4 s.
                c.stall(40);
            }
        }
    });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(extlib::parseWebLink(QByteArray::fromStdString(server.url("/endless"))), QByteArray());
    // Stopping before 256 MiB shows the client ended the endless page itself.
    EXPECT_LT(sentEndless.load(), std::int64_t(4096) * 64 * 1024)
        << "the client read the endless page to the server's own end";
    // Byte by byte, but inside the time limit: the page is read whole.
    EXPECT_EQ(extlib::parseWebLink(QByteArray::fromStdString(server.url("/slow"))),
        QByteArray("http://127.0.0.1:9/slow.mp3"));
    EXPECT_LT(t.elapsed(), 3 * extlib::kLinkPageTimeoutSeconds * 1000);
}

// The updater's fetcher: HEAD and GET that disagree, bodies that never end or end early.
struct FetchCase
{
    // Used as the test name and by PrintTo.
    const char *name;
    std::string headLength; // HEAD's Content-Length ("" for none)
    std::string getLength; // GET's Content-Length ("" for none: until close)
    std::int64_t bodyBytes; // what GET really sends
    int pauseMs; // after each chunk
    int chunk; // bytes per write
    // Whether DownloadToFile must return true.
    bool succeeds;
    const char *knownFault = nullptr; // set: skipped unless RELIABILITY_KNOWN_FAULTS=1
};

void PrintTo(const FetchCase &c, std::ostream *os) { *os << c.name; }

class HostileFetch : public ::testing::TestWithParam<FetchCase>
{
};

TEST_P(HostileFetch, EndsInSuccessOnlyForAWholeBodyAndKeepsTheOldFileOtherwise)
{
    const FetchCase &c = GetParam();
    // Cases marked as known faults run only when RELIABILITY_KNOWN_FAULTS is set to a non-zero
    // value.
    if (c.knownFault && !envInt("RELIABILITY_KNOWN_FAULTS", 0))
        GTEST_SKIP() << c.knownFault;
    std::atomic<std::int64_t> sent { 0 };
    RawHttpServer server([&](const RawRequest &r, RawConnection &conn) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        const std::string &length = r.method == "HEAD" ? c.headLength : c.getLength;
        // With no length, the response says Connection: close, and the body ends only when the
        // server closes.
        head += length.empty() ? std::string("Connection: close\r\n") : "Content-Length: " + length + "\r\n";
        head += "\r\n";
        if (r.method == "HEAD") {
            conn.send(head);
            // A HEAD without a length is closed at once, so the client is not left waiting for
            // more.
            if (length.empty())
                conn.close();
            return;
        }
        const std::string chunk(std::size_t(c.chunk), 'b');
        if (!conn.send(head))
            return;
        std::int64_t n = 0;
        while (n < c.bodyBytes) {
            // Each write is min(chunk, remaining) bytes. For example, get_shorter_than_head sends
            // 600 bytes as six writes of 100.
            const std::size_t part = std::size_t(std::min<std::int64_t>(c.chunk, c.bodyBytes - n));
            if (!conn.send(chunk.substr(0, part)))
                break;
            n += std::int64_t(part);
            sent.store(n);
            if (c.pauseMs)
                conn.stall(c.pauseMs);
        }
        // Closing marks the body's end for responses sent without a length.
        conn.close();
    });
    test::TempProgramFolder folder;
    // This content must survive every failed fetch unchanged.
    folder.writeFile(QStringLiteral("target.bin"), "old content");
    update::HttpFetcher fetcher(update::FetchSettings { std::chrono::milliseconds(5000), 5 });
    QElapsedTimer t;
    t.start();
    const bool ok
        = fetcher.DownloadToFile(QString::fromStdString(server.url("/f")), folder.path(QStringLiteral("target.bin")));
    EXPECT_EQ(ok, c.succeeds) << fetcher.lastError().toStdString();
    if (!ok) {
        EXPECT_EQ(folder.readFile(QStringLiteral("target.bin")), QByteArray("old content"));
    } else {
        // On success, the file holds exactly the bytes the server sent.
        EXPECT_EQ(folder.readFile(QStringLiteral("target.bin")).size(), c.bodyBytes);
    }
    // No stray temporary file stays beside the target after the fetch returned.
    EXPECT_EQ(filesBelow(folder.path(QString())), QStringList { QStringLiteral("target.bin") });
    server.stop();
}

// The endless server stops after 64 MiB, so the test itself always ends.
constexpr std::int64_t kEndless = std::int64_t(64) * 1024 * 1024; // the server's own bound

// Only honest and slow_byte_by_byte succeed: their HEAD length, GET length and body agree. A short
// body, a GET that differs from HEAD, or a HEAD with no length must all fail and keep the old
// file.
INSTANTIATE_TEST_SUITE_P(Servers, HostileFetch,
    ::testing::Values(FetchCase { "honest", "1000", "1000", 1000, 0, 1000, true, nullptr },
        FetchCase { "slow_byte_by_byte", "300", "300", 300, 5, 1, true, nullptr },
        FetchCase { "short_body", "100000", "100000", 50000, 0, 10000, false, nullptr },
        FetchCase { "get_longer_than_head", "1000", "", 200000, 0, 10000, false, nullptr },
        FetchCase { "endless_without_length", "1000", "", kEndless, 0, 65536, false, nullptr },
        FetchCase { "get_shorter_than_head", "1000", "", 600, 0, 100, false, nullptr },
        FetchCase { "no_length_in_head", "", "1000", 1000, 0, 1000, false, nullptr }),
    [](const auto &info) { return std::string(info.param.name); });

// A server that drips a byte at a time never trips "no data for a while": the minimum
// average speed ends the fetch, and the old file stays.
TEST(HostileFetchSpeed, ADrippingBodyEndsAtTheMinimumSpeedAndKeepsTheOldFile)
{
    // The server announces 100000 bytes and then sends one byte every 100 ms. That is about 10
    // bytes a second and never 5 s of silence.
    RawHttpServer server([&](const RawRequest &r, RawConnection &conn) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        // A HEAD request gets the header only.
        if (!conn.send(head) || r.method == "HEAD")
            return;
        for (int i = 0; i < 100000 && conn.send("d"); ++i)
            conn.stall(100);
    });
    test::TempProgramFolder folder;
    folder.writeFile(QStringLiteral("target.bin"), "old content");
    update::FetchSettings settings;
    settings.inactivityTimeout = std::chrono::milliseconds(5000);
    // With a 5 s inactivity timeout that the drip never reaches, the fetch can only end through
    // the low-speed setting.
    settings.lowSpeedSeconds = 2;
    update::HttpFetcher fetcher(settings);
    EXPECT_FALSE(
        fetcher.DownloadToFile(QString::fromStdString(server.url("/f")), folder.path(QStringLiteral("target.bin"))));
    EXPECT_TRUE(fetcher.lastError().contains(QLatin1String("too slow"), Qt::CaseInsensitive))
        << fetcher.lastError().toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("target.bin")), QByteArray("old content"));
    server.stop();
}

// ---------------------------------------------------------------------------------------
// Hostile catalogue rows through tunelix-get (the client's transfer engine).

struct GetCase
{
    const char *name;
    QString fileName;
    std::function<void(catalogue::CatalogueRow &, const std::string &goodUrl, const std::string &linkPageUrl)> spoil;
    // Otherwise the run must fail, and stderr must contain errorContains.
    bool downloads; // true: the file arrives verified
    QString errorContains; // otherwise: a line naming the row and why
};

void PrintTo(const GetCase &c, std::ostream *os) { *os << c.name; }

class HostileRowGet : public ::testing::TestWithParam<GetCase>
{
};

TEST_P(HostileRowGet, DownloadsOrFailsWithAReasonAndStaysInRing)
{
    const GetCase &c = GetParam();
    // 250001 bytes, served for every path except /links.
    const QByteArray content = patternBytes(250001, 7);
    std::string linkPage;
    RawHttpServer server([&](const RawRequest &r, RawConnection &conn) {
        if (r.path == "/links") {
            conn.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(linkPage.size()) + "\r\n\r\n" + linkPage);
            return;
        }
        RawHttpServer::serveFile(r, conn, content.toStdString());
    });
    const std::string good = server.url("/f.mp3");
    // 3000 mirror anchors all point to the good URL. The page is built after the server starts,
    // which works because the handler reads linkPage by reference at request time.
    for (int i = 0; i < 3000; ++i)
        linkPage += "<a href=\"" + good + "\">mirror " + std::to_string(i) + "</a>";

    NestedFolder nest;
    ASSERT_TRUE(QDir().mkpath(nest.root() + QStringLiteral("/Ring")));
    const QString db = nest.folder().catalogueDatabase();
    // The catalogue holds the untouched row 1 and the spoiled row 50.
    catalogue::CatalogueDatabase::create(db);
    catalogue::CatalogueRow keep = linkedRow(1, QStringLiteral("kept.mp3"), content, { good });
    catalogue::CatalogueRow row = linkedRow(50, c.fileName, content, { good });
    c.spoil(row, good, server.url("/links"));
    test::writeCatalogue(db, { keep, row });
    QFile::copy(db, db + QStringLiteral(".reference"));

    QProcess get;
    // Only row 50 is requested, with a single attempt, a 3000 ms inactivity limit and a 3 s stall
    // limit.
    get.start(QStringLiteral(TUNELIX_GET_PATH),
        { QStringLiteral("--folder"), nest.root(), QStringLiteral("--quiet"), QStringLiteral("--attempts"),
            QStringLiteral("1"), QStringLiteral("--inactivity-ms"), QStringLiteral("3000"),
            QStringLiteral("--stall-seconds"), QStringLiteral("3"), QStringLiteral("50") });
    ASSERT_TRUE(get.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(get.readAllStandardError());
    // Prints the last 160 characters of trimmed stderr for each case.
    std::printf("%s: exit %d: %s\n", c.name, get.exitCode(), qPrintable(err.trimmed().right(160)));
    EXPECT_EQ(get.exitStatus(), QProcess::NormalExit) << "crashed: " << err.toStdString();
    // Checked for every case, downloads included.
    EXPECT_EQ(nest.outside(), QStringList()) << "written outside the program folder";
    const QStringList inRing = filesBelow(nest.root() + QStringLiteral("/Ring"));
    if (c.downloads) {
        EXPECT_EQ(get.exitCode(), 0) << err.toStdString();
        QFile f(nest.root() + QStringLiteral("/Ring/") + c.fileName);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == content);
    } else {
        EXPECT_NE(get.exitCode(), 0);
        EXPECT_TRUE(err.contains(c.errorContains)) << err.toStdString();
        // No unverified file under its real name; at most a resumable .map/.data pair.
        for (const QString &n : inRing)
            EXPECT_TRUE(n.endsWith(QStringLiteral(".map")) || n.endsWith(QStringLiteral(".data"))) << n.toStdString();
        // Nothing huge written for a lying size.
        for (const QString &n : inRing)
            EXPECT_LE(QFileInfo(nest.root() + QStringLiteral("/Ring/") + n).size(), qint64(64) * 1024 * 1024)
                << n.toStdString();
    }
    const auto rows = test::readAllRows(db);
    ASSERT_EQ(rows.count(1), 1u);
    // Row 1 must keep its MD5, whatever happened to row 50.
    EXPECT_EQ(rows.at(1).md5Code, keep.md5Code);
}

// Names that leave Ring/ must fail with that reason, and the others must fail with a line
// beginning with the row ID 50. long_name is 304 characters. Only quote_in_name and the link-page
// case must download.
INSTANTIATE_TEST_SUITE_P(Rows, HostileRowGet,
    ::testing::Values(
        GetCase { "quote_in_name", QStringLiteral("Don't Stop.mp3"), [](auto &, auto &, auto &) {}, true, QString() },
        GetCase { "dotdot_name", QStringLiteral("../../escape.mp3"), [](auto &, auto &, auto &) {}, false,
            QStringLiteral("leaves the Ring folder") },
        GetCase { "absolute_name", QStringLiteral("/tmp/tunelix-escape.mp3"), [](auto &, auto &, auto &) {}, false,
            QStringLiteral("leaves the Ring folder") },
        GetCase { "dotdot_inside_name", QStringLiteral("a/../../escape.mp3"), [](auto &, auto &, auto &) {}, false,
            QStringLiteral("leaves the Ring folder") },
        GetCase { "long_name", QString(300, QLatin1Char('l')) + QStringLiteral(".mp3"), [](auto &, auto &, auto &) {},
            false, QStringLiteral("50 ") },
        GetCase { "negative_size", QStringLiteral("neg.mp3"), [](auto &r, auto &, auto &) { r.fileSize = -5; }, false,
            QStringLiteral("50 neg.mp3") },
        GetCase { "huge_size", QStringLiteral("huge.mp3"), [](auto &r, auto &, auto &) { r.fileSize = 2147483647; },
            false, QStringLiteral("50 huge.mp3") },
        GetCase { "garbage_links", QStringLiteral("garbage.mp3"),
            [](auto &r, auto &, auto &) {
                // linkedRow was given a single link, so both entries are garbage and no good
                // address is left.
                r.webLinks[0] = QStringLiteral("%%%not a link\x01");
                r.webLinks[1] = QString(5000, QLatin1Char('Z'));
            },
            false, QStringLiteral("50 garbage.mp3") },
        GetCase { "thousands_of_links_in_a_page", QStringLiteral("page.mp3"),
            [](auto &r, auto &, const std::string &page) {
                // The first link is replaced by the 3000-anchor page's URL, encoded with the key
                // for this row's fileId; the client must resolve it and download.
                r.webLinks[0] = QString::fromLatin1(
                    extlib::encodeLink(QByteArray::fromStdString(page), extlib::linkKey(r.fileId)));
            },
            true, QString() }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
