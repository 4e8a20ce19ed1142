/*
 * Tests the update fetcher and the file pass against a loopback HTTP server whose routes each play
 * one server behaviour: a whole answer, a refusal, a missing length, a broken body, a stall, and
 * chains of redirects. HttpFetcher is checked to replace a file only after a whole 200 answer, to
 * keep within its redirect and inactivity limits, and to fetch into memory only within a cap. It
 * is also checked to send fixed request headers and to refuse bodies that the disk margin or the
 * manifest's size rule out. runFilePass is run over a table of manifests and disk states and must
 * match the counts of fetched, failed, refused and unsafe rows. The readings of F_Size and of the
 * manifest address close the file.
 */
#include "rowset/RowsetWriter.h"
#include "support/LoopbackServer.h"
#include "support/NginxServer.h"
#include "support/Patience.h"
#include "support/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/FilePass.h"
#include "update/HttpFetcher.h"
#include "update/Manifest.h"
#include "update/Publish.h"
#include "update/UpdateStep.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

using namespace tunelix;
using update::ManifestEntry;

namespace {

// The body is 300000 bytes plus 19 more, 300019 in all, so a file cut short can be told from the
// whole one.
const QByteArray kBody = QByteArray(300000, 'x').append("end of the new file");
// Written to the target before each fetch; it must still be there whenever the fetch fails.
const QByteArray kOld("the old file, which must survive a failed fetch");

// One server with a route per behaviour, counting the requests each path receives.
class Routes
{
public:
    // The server calls the logger on its own threads, once a reply has gone out. It counts the
    // requests each path receives and keeps the last request of each method, under m_mutex.
    Routes()
    {
        auto &s = m_server.server();
        s.set_logger([this](const httplib::Request &req, const httplib::Response &) {
            std::lock_guard lock(m_mutex);
            ++m_hits[req.path];
            m_lastRequest[req.method] = req;
        });
        test::serveBytes(s, "/ok.bin", kBody);
        // A 404 that still carries a body; that body must never be saved.
        s.Get("/missing.bin", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        // A 401 with an HTML page as its body, which must not be taken for the file.
        s.Get("/denied.bin", [](const httplib::Request &, httplib::Response &res) {
            res.status = 401;
            res.set_content("<html>401 Authorization Required</html>", "text/html");
        });
        // Chunked, so the answer has no Content-Length. The first call writes "chunk" and the next
        // one ends the stream.
        s.Get("/nolength.bin", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink &sink) {
                if (offset == 0)
                    sink.write("chunk", 5);
                else
                    sink.done();
                return true;
            });
        });
        s.Get("/breaks.bin", [](const httplib::Request &, httplib::Response &res) {
            // Announces the whole length, sends half, then drops the connection.
            res.set_content_provider(
                size_t(kBody.size()), "application/octet-stream", [](size_t offset, size_t, httplib::DataSink &sink) {
                    // For a body of 300019 bytes, the first call writes 150009 bytes. The next
                    // call comes at offset 150009 and returns false, so the connection drops after
                    // the full length has been announced.
                    if (offset >= size_t(kBody.size()) / 2)
                        return false;
                    sink.write(kBody.constData(), size_t(kBody.size()) / 2);
                    return true;
                });
        });
        // Sends 100 bytes, then waits up to 600 × 50 ms = 30 s, or until m_release is set, and
        // then fails.
        s.Get("/stalls.bin", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(size_t(kBody.size()), "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset == 0) {
                        sink.write(kBody.constData(), 100);
                        return true;
                    }
                    // Silent until the test ends (bounded, so the server can stop).
                    for (int i = 0; i < 600 && !m_release.load(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return false;
                });
        });
        // /hop0 redirects to /ok.bin and each /hopN to /hop(N-1), so /hopN takes N+1 redirects:
        // /hop4 takes five and /hop5 takes six.
        for (int i = 0; i < 7; ++i) {
            const std::string from = "/hop" + std::to_string(i);
            const std::string to = i == 0 ? "/ok.bin" : "/hop" + std::to_string(i - 1);
            s.Get(from, [to](const httplib::Request &, httplib::Response &res) { res.set_redirect(to); });
        }
        m_server.start();
    }
    ~Routes()
    {
        // Set before stop(), so a stalled provider gives up at its next 50 ms check instead of
        // holding stop() for up to 30 s.
        m_release.store(true);
        m_server.stop();
    }

    QString url(const std::string &path) const { return QString::fromStdString(m_server.url(path)); }
    // A path that has not been seen yet reads as 0.
    int hits(const std::string &path)
    {
        std::lock_guard lock(m_mutex);
        return m_hits[path];
    }
    // The last request of a method. Each request has its own connection (HTTP/1.0), so
    // the server may log a HEAD after the GET that followed it.
    httplib::Request lastRequest(const std::string &method)
    {
        // A method that has not been logged yet gives a default-constructed request.
        std::lock_guard lock(m_mutex);
        return m_lastRequest[method];
    }

private:
    test::LoopbackServer m_server;
    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
    std::map<std::string, httplib::Request> m_lastRequest;
    std::atomic<bool> m_release { false };
};

// Only for requests that must fail: a short limit can never turn a success into a
// failure there, however slow the machine.
update::FetchSettings impatient()
{
    // One second without data ends the request.
    update::FetchSettings s;
    s.inactivityTimeout = std::chrono::milliseconds(1000);
    return s;
}

struct FetchCase
{
    const char *name;
    std::string path;
    bool ok;
};

// One Routes serves every case of the table. It is built once for the suite and deleted after it,
// so hit counts add up across cases.
class FetchTable : public ::testing::TestWithParam<FetchCase>
{
protected:
    static Routes *routes;
    static void SetUpTestSuite() { routes = new Routes; }
    static void TearDownTestSuite()
    {
        delete routes;
        routes = nullptr;
    }
};
Routes *FetchTable::routes = nullptr;

TEST_P(FetchTable, OnlyAWholeTwoHundredAnswerReplacesTheFile)
{
    const FetchCase &c = GetParam();
    test::TempProgramFolder folder;
    folder.writeFile(QStringLiteral("target.bin"), kOld);
    // Cases expected to succeed keep the default settings, so a slow machine cannot fail them
    // through the short timeout.
    update::HttpFetcher fetcher(c.ok ? update::FetchSettings {} : impatient());
    std::vector<update::FetchProgress> seen;
    // Collects every progress report. After a success, the last report must show the whole body
    // both received and expected.
    fetcher.onDocData = [&](const update::FetchProgress &p) { seen.push_back(p); };

    const bool ok = fetcher.DownloadToFile(routes->url(c.path), folder.path(QStringLiteral("target.bin")));
    EXPECT_EQ(ok, c.ok) << fetcher.lastError().toStdString();
    // The target holds the new body only on success; in every other case it holds the old bytes
    // unchanged.
    EXPECT_EQ(folder.readFile(QStringLiteral("target.bin")), c.ok ? kBody : kOld);
    // No temporary file is left beside the target, whatever happened.
    EXPECT_EQ(QDir(folder.folder().root()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("target.bin") });
    // The progress check applies only to successes.
    if (c.ok) {
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().received, kBody.size());
        EXPECT_EQ(seen.back().expected, kBody.size());
    }
}

// Five redirects succeed and six fail. The stall fails within the one-second inactivity timeout of
// impatient().
INSTANTIATE_TEST_SUITE_P(Answers, FetchTable,
    ::testing::Values(FetchCase { "ok", "/ok.bin", true }, FetchCase { "not_found", "/missing.bin", false },
        FetchCase { "unauthorised_body_not_saved", "/denied.bin", false },
        FetchCase { "head_without_length", "/nolength.bin", false },
        FetchCase { "get_breaks_midway", "/breaks.bin", false }, FetchCase { "five_redirects", "/hop4", true },
        FetchCase { "six_redirects", "/hop5", false }, FetchCase { "no_data_for_too_long", "/stalls.bin", false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HttpFetcher, FetchesIntoMemoryOnlyAWholeBodyWithinItsLimit)
{
    Routes routes;
    update::HttpFetcher fetcher;
    // Filled first, so the test shows that a success replaces what was there.
    QByteArray body("left from before");
    // A cap equal to the body's size is enough.
    EXPECT_TRUE(fetcher.DownloadToMemory(routes.url("/ok.bin"), kBody.size(), body))
        << fetcher.lastError().toStdString();
    EXPECT_EQ(body, kBody);
    // Each row is refused for its own reason, and names a fragment that lastError must contain.
    const struct
    {
        const char *path;
        qint64 maxBytes;
        const char *reason;
    } refused[] = {
        { "/ok.bin", kBody.size() - 1, "allowed" },
        { "/missing.bin", -1, "status 404" },
        { "/breaks.bin", -1, "GET" },
        { "/nolength.bin", -1, "no Content-Length" },
    };
    for (const auto &c : refused) {
        // Reset for each row, so every refusal shows that it empties the body.
        body = "left from before";
        EXPECT_FALSE(fetcher.DownloadToMemory(routes.url(c.path), c.maxBytes, body)) << c.path;
        EXPECT_TRUE(body.isEmpty()) << c.path;
        EXPECT_TRUE(fetcher.lastError().contains(QLatin1String(c.reason)))
            << c.path << ": " << fetcher.lastError().toStdString();
    }
}

TEST(HttpFetcher, SendsTheClientsRequestHeaders)
{
    Routes routes;
    test::TempProgramFolder folder;
    update::HttpFetcher fetcher;
    // The fetch is first made to succeed, so that the server has logged real requests to inspect.
    ASSERT_TRUE(fetcher.DownloadToFile(routes.url("/ok.bin"), folder.path(QStringLiteral("f"))));
    // The server logs a request once its reply has gone out, which may be after the
    // client has it: wait for the GET's entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return routes.hits("/ok.bin") == 2; }, tunelix::test::kPatienceMs));
    const httplib::Request req = routes.lastRequest("GET");
    EXPECT_EQ(req.method, "GET");
    // The request goes out as HTTP/1.0, so each request has a connection of its own.
    EXPECT_EQ(req.version, "HTTP/1.0");
    EXPECT_EQ(req.get_header_value("User-Agent"), "Mozilla/4.0 (compatible; ICS)");
    EXPECT_EQ(req.get_header_value("Accept"), "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    // Two hits on the one path: a HEAD, then the GET.
    EXPECT_EQ(routes.hits("/ok.bin"), 2); // HEAD, then GET
}

TEST(HttpFetcher, UnreachableServerMissingFolderAndAbortFail)
{
    test::TempProgramFolder folder;
    update::HttpFetcher fetcher(impatient());
    // No server has been started on the port from freePort, so the connection fails.
    const QString dead = QStringLiteral("http://127.0.0.1:%1/ver.xml").arg(test::NginxServer::freePort());
    EXPECT_FALSE(fetcher.DownloadToFile(dead, folder.path(QStringLiteral("ver.xml"))));

    Routes routes;
    // The target's folder does not exist, so the fetch fails even though the server answers.
    EXPECT_FALSE(fetcher.DownloadToFile(routes.url("/ok.bin"), folder.path(QStringLiteral("no/such/folder/f"))));
    // After abort(), a later fetch also fails and leaves no file behind.
    fetcher.abort();
    EXPECT_FALSE(fetcher.DownloadToFile(routes.url("/ok.bin"), folder.path(QStringLiteral("f"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("f"))));
}

// A body without a size of its own must leave the disk its margin; one bounded by the
// manifest's size is held to that size instead. Either refusal writes nothing.
TEST(HttpFetcher, AnUnboundedBodyMustLeaveTheDiskItsMarginAndABoundedOneItsSize)
{
    Routes routes;
    test::TempProgramFolder folder;
    update::FetchSettings everything;
    // With both the byte margin and the percentage at their maximum, no body can leave enough
    // spare space.
    everything.freeSpaceMarginBytes = std::numeric_limits<qint64>::max();
    everything.freeSpaceMarginPercent = 100; // the whole disk: no body fits
    update::HttpFetcher fetcher(everything);
    const QString target = folder.path(QStringLiteral("f"));
    // A size of -1 gives a body with no size of its own, so the margin applies and the fetch is
    // refused. Nothing is written.
    EXPECT_FALSE(fetcher.DownloadToFile(routes.url("/ok.bin"), update::FetchTarget { target, {}, {}, -1 }));
    EXPECT_EQ(fetcher.lastFailure(), update::FetchFailure::Refused);
    EXPECT_TRUE(fetcher.lastError().contains(QLatin1String("spare; not fetched"))) << fetcher.lastError().toStdString();
    EXPECT_FALSE(QFile::exists(target));

    // A bound one byte below the body's size is refused with a reason of its own, and again
    // nothing is written.
    EXPECT_FALSE(fetcher.DownloadToFile(
        routes.url("/ok.bin"), update::FetchTarget { target, {}, {}, qint64(kBody.size()) - 1 }));
    EXPECT_EQ(fetcher.lastFailure(), update::FetchFailure::Refused);
    EXPECT_TRUE(fetcher.lastError().contains(QLatin1String("more than the"))) << fetcher.lastError().toStdString();
    EXPECT_FALSE(QFile::exists(target));

    // A bound equal to the body's size is held to that size rather than to the margin, so the same
    // settings now fetch the body.
    ASSERT_TRUE(fetcher.DownloadToFile(routes.url("/ok.bin"), update::FetchTarget { target, {}, {}, kBody.size() }))
        << fetcher.lastError().toStdString();
    EXPECT_EQ(fetcher.lastFailure(), update::FetchFailure::None);
    EXPECT_EQ(folder.readFile(QStringLiteral("f")), kBody);

    // A server that does not answer is a failure, not a refusal.
    update::HttpFetcher plain(impatient());
    EXPECT_FALSE(plain.DownloadToFile(
        QStringLiteral("http://127.0.0.1:%1/f").arg(test::NginxServer::freePort()), folder.path(QStringLiteral("g"))));
    EXPECT_EQ(plain.lastFailure(), update::FetchFailure::Failed);
}

// The file pass over one manifest, run twice where a case says so.
struct PassCase
{
    const char *name;
    // The link is the first field of each entry; the file name, its folder and its MD5 follow,
    // with an optional size after them.
    std::vector<ManifestEntry> manifest; // "{url}" in a link is replaced by the server's address
    std::map<QString, QByteArray> before; // files on disk before the pass
    std::map<QString, QByteArray> after; // files that must hold this afterwards
    // The counts runFilePass must report: files fetched, fetches that failed, and rows refused as
    // unsafe.
    int fetched, failed, unsafe;
    // The last name given to the note callback; it stays empty when no note was given.
    QString lastNote;
    std::vector<QString> absent = {}; // files that must not exist afterwards
    int refused = 0; // answers refused: not the file the row lists
};

std::vector<PassCase> passCases()
{
    // Lowercase hex, which counts as a match. The upper-case form of the same digest is fetched
    // again on every run.
    const QString okMd5 = test::md5Hex(kBody);
    const QString link = QStringLiteral("{url}/ok.bin");
    const QString tunelix = QStringLiteral("tunelix");
    // Notes to the table: a row with an empty link is neither checked nor noted, and two rows for
    // one file fetch it once. "dll" without a trailing backslash points at a path other than
    // dll/x.dll, so the file there does not count. A blank F_MD5 counts as a failure and keeps the
    // old file. The catalogue, its companion files and Ring work files are unsafe, as is any name
    // leaving the folder.
    return {
        { "all_current_nothing_fetched",
            { { link, tunelix, QString(), okMd5 },
                { QString(), QStringLiteral("9.daily"), QStringLiteral("daily\\"), QStringLiteral("x") } },
            { { tunelix, kBody } }, { { tunelix, kBody } }, 0, 0, 0, tunelix },
        { "missing_file_fetched", { { link, tunelix, QString(), okMd5 } }, {}, { { tunelix, kBody } }, 1, 0, 0,
            tunelix },
        { "different_file_fetched", { { link, tunelix, QString(), okMd5 } }, { { tunelix, kOld } },
            { { tunelix, kBody } }, 1, 0, 0, tunelix },
        { "empty_link_neither_looked_at_nor_shown",
            { { link, QStringLiteral("a"), QString(), okMd5 }, { QString(), QStringLiteral("b"), QString(), okMd5 } },
            { { QStringLiteral("a"), kBody } }, { { QStringLiteral("a"), kBody } }, 0, 0, 0, QStringLiteral("a"),
            { QStringLiteral("b") } },
        { "md5_in_other_letter_case_fetched_every_run", { { link, tunelix, QString(), okMd5.toUpper() } },
            { { tunelix, kBody } }, { { tunelix, kBody } }, 1, 0, 0, tunelix },
        { "backslash_folder_is_a_folder", { { link, QStringLiteral("x.dll"), QStringLiteral("dll\\sub\\"), okMd5 } },
            { { QStringLiteral("dll/sub/.keep"), QByteArray() } }, { { QStringLiteral("dll/sub/x.dll"), kBody } }, 1, 0,
            0, QStringLiteral("x.dll") },
        { "folder_without_trailing_separator_checks_another_file",
            { { link, QStringLiteral("x.dll"), QStringLiteral("dll"), okMd5 } },
            { { QStringLiteral("dll/x.dll"), kBody } }, { { QStringLiteral("dll/x.dll"), kBody } }, 1, 0, 0,
            QStringLiteral("x.dll") },
        { "two_rows_for_one_file_fetch_once",
            { { link, tunelix, QString(), okMd5 }, { link, tunelix, QString(), okMd5 } }, {}, { { tunelix, kBody } }, 1,
            0, 0, tunelix },
        { "failed_get_keeps_the_old_file_and_goes_on",
            { { QStringLiteral("{url}/breaks.bin"), tunelix, QString(), okMd5 },
                { link, QStringLiteral("b"), QString(), okMd5 } },
            { { tunelix, kOld } }, { { tunelix, kOld }, { QStringLiteral("b"), kBody } }, 1, 1, 0,
            QStringLiteral("b") },
        { "unauthorised_body_not_saved", { { QStringLiteral("{url}/denied.bin"), tunelix, QString(), okMd5 } },
            { { tunelix, kOld } }, { { tunelix, kOld } }, 0, 1, 0, tunelix },
        { "body_not_matching_f_md5_keeps_the_old_file",
            { { link, tunelix, QString(), test::md5Hex(QByteArrayLiteral("another file")) } }, { { tunelix, kOld } },
            { { tunelix, kOld } }, 0, 0, 0, tunelix, {}, 1 },
        { "body_longer_than_f_size_keeps_the_old_file", { { link, tunelix, QString(), okMd5, kBody.size() - 1 } },
            { { tunelix, kOld } }, { { tunelix, kOld } }, 0, 0, 0, tunelix, {}, 1 },
        { "body_of_exactly_f_size_is_installed", { { link, tunelix, QString(), okMd5, kBody.size() } },
            { { tunelix, kOld } }, { { tunelix, kBody } }, 1, 0, 0, tunelix },
        { "empty_f_md5_never_replaces_a_file", { { link, tunelix, QString(), QStringLiteral(" ") } },
            { { tunelix, kOld } }, { { tunelix, kOld } }, 0, 1, 0, tunelix },
        { "catalogue_its_companions_and_work_files_never_fetched",
            { { link, QStringLiteral("local.mdb"), QString(), okMd5 },
                { link, QStringLiteral("Local.MDB-shm"), QStringLiteral(".\\"), okMd5 },
                { link, QStringLiteral("song.mp3.map"), QStringLiteral("Ring\\"), okMd5 } },
            { { QStringLiteral("local.mdb"), kOld }, { QStringLiteral("Ring/song.mp3.map"), kOld } },
            { { QStringLiteral("local.mdb"), kOld }, { QStringLiteral("Ring/song.mp3.map"), kOld } }, 0, 0, 3,
            QString(), { QStringLiteral("Local.MDB-shm") } },
        { "names_leaving_the_folder_refused",
            { { link, QStringLiteral("../escaped"), QString(), okMd5 },
                { link, QStringLiteral("escaped"), QStringLiteral("..\\"), okMd5 },
                { link, QStringLiteral("escaped"), QStringLiteral("/tmp/"), okMd5 },
                { link, QStringLiteral("escaped"), QStringLiteral("C:\\"), okMd5 } },
            {}, {}, 0, 0, 4, QString(), { QStringLiteral("escaped") } },
    };
}

class FilePassTable : public ::testing::TestWithParam<PassCase>
{
};

TEST_P(FilePassTable, MakesEveryListedFileMatch)
{
    const PassCase &c = GetParam();
    Routes routes;
    // The program folder sits one level down, so that an escape would land in `outer`.
    test::TempProgramFolder outer;
    // The program folder is outer/prog, so a name that escaped by ".." would land in `outer`,
    // where it can be checked.
    const ProgramFolder folder(outer.path(QStringLiteral("prog")));
    QDir().mkpath(folder.root());
    // Parent folders are made first, so that names such as dll/sub/.keep can be written.
    for (const auto &[name, bytes] : c.before) {
        QDir().mkpath(QFileInfo(folder.file(name)).absolutePath());
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::vector<ManifestEntry> manifest = c.manifest;
    // Each "{url}" becomes the server's base address, so "{url}/ok.bin" reaches the /ok.bin route.
    for (ManifestEntry &e : manifest)
        e.link.replace(QStringLiteral("{url}"), routes.url(""));

    update::HttpFetcher fetcher;
    QString lastNote;
    const update::FilePassResult r
        = update::runFilePass(folder, manifest, fetcher, [&](const QString &n) { lastNote = n; });
    EXPECT_EQ(r.fetched, c.fetched);
    EXPECT_EQ(r.failed, c.failed);
    EXPECT_EQ(r.refused, c.refused);
    EXPECT_EQ(r.refusals.size(), c.refused);
    EXPECT_EQ(r.unsafe, c.unsafe);
    EXPECT_EQ(lastNote, c.lastNote);
    for (const auto &[name, bytes] : c.after) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_TRUE(f.readAll() == bytes) << name.toStdString();
    }
    // Each absent name is looked for both inside the program folder and one level up, to catch an
    // escape.
    for (const QString &name : c.absent) {
        EXPECT_FALSE(QFile::exists(folder.file(name))) << name.toStdString();
        EXPECT_FALSE(QFile::exists(outer.path(name))) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePassTable, ::testing::ValuesIn(passCases()),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FilePass, CancelStopsBeforeTheNextRow)
{
    test::TempProgramFolder folder;
    update::HttpFetcher fetcher;
    // Cancel is set before the pass starts, so it throws UpdateCancelled instead of returning a
    // result.
    std::atomic<bool> cancel { true };
    EXPECT_THROW(update::runFilePass(folder.folder(),
                     { { QStringLiteral("http://127.0.0.1:9/x"), QStringLiteral("x"), QString(), QString() } }, fetcher,
                     {}, &cancel),
        update::UpdateCancelled);
}

} // namespace

namespace {

// F_Size: optional, a 64-bit length, read from either form; a value that is no length
// makes the manifest unreadable rather than unbounded.
TEST(ManifestSize, IsReadFromBothFormsAndAnythingButALengthIsRefused)
{
    const QString link = QStringLiteral("http://127.0.0.1:1/f");
    // 5 << 30 is 5368709120, which is past 2^32, so a 32-bit read would get it wrong.
    const qint64 big = qint64(5) << 30; // beyond 32 bits
    for (const auto form : { test::RowsetForm::Xml, test::RowsetForm::Binary }) {
        SCOPED_TRACE(test::formName(form));
        test::TempProgramFolder folder;
        test::writeManifest(folder,
            { { link, QStringLiteral("a"), QString(), QStringLiteral("0"), big },
                { link, QStringLiteral("b"), QString(), QStringLiteral("0"), std::nullopt },
                { link, QStringLiteral("c"), QString(), QStringLiteral("0"), 0 } },
            form);
        const auto entries = update::readManifest(folder.folder().manifestFile());
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].size, big);
        EXPECT_EQ(entries[1].size, std::nullopt);
        EXPECT_EQ(entries[2].size, 0);

        // A manifest of an older publisher: no F_Size column at all.
        rowset::Rowset older
            = update::manifestRowset({ { link, QStringLiteral("a"), QString(), QStringLiteral("0") } });
        older.columns.pop_back();
        older.rows[0].pop_back();
        test::writeRowsetAt(folder, QStringLiteral("ver.xml"), older, form);
        EXPECT_EQ(update::readManifest(folder.folder().manifestFile()).at(0).size, std::nullopt);

        for (const char *bad : { "-1", "12 bytes", "1e9" }) {
            rowset::Rowset rs
                = update::manifestRowset({ { link, QStringLiteral("a"), QString(), QStringLiteral("0") } });
            // A text column lets F_Size hold anything. A negative number, trailing words or an
            // exponent each make readManifest throw.
            rs.columns.back() = rowset::makeColumn(QStringLiteral("F_Size")); // text, so that it can say anything
            rs.rows[0].back() = QString::fromLatin1(bad);
            test::writeRowsetAt(folder, QStringLiteral("ver.xml"), rs, form);
            EXPECT_THROW(update::readManifest(folder.folder().manifestFile()), rowset::RowsetError) << bad;
        }
    }
}

TEST(ManifestAddress, TheEnvironmentsAddressIsUsedWhenSetAndOnlyAnHttpOrHttpsAddressAtAll)
{
    const QString builtIn = QStringLiteral("http://update.example/ver.xml");
    const struct
    {
        const char *env; // empty: unset
        std::optional<QString> want; // none: refused
    } cases[] = {
        { "", builtIn },
        { "http://127.0.0.1:8080/ver.xml", QStringLiteral("http://127.0.0.1:8080/ver.xml") },
        { "HTTP://127.0.0.1/v.xml", QStringLiteral("HTTP://127.0.0.1/v.xml") },
        { "https://127.0.0.1:8443/ver.xml", QStringLiteral("https://127.0.0.1:8443/ver.xml") },
        // Another address than asked for is never used in its place.
        { "127.0.0.1/ver.xml", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "ftp://127.0.0.1/ver.xml", std::nullopt },
        { "http://", std::nullopt },
        { "https://", std::nullopt },
    };
    // An empty variable gives the built-in address. A well-formed http or https address, with a
    // scheme in any letter case, is used as written. Anything else gives nullopt rather than
    // falling back to the built-in address.
    for (const auto &c : cases)
        EXPECT_EQ(update::manifestUrl(QString::fromLatin1(c.env), builtIn), c.want) << c.env;
    // The built-in address itself must also be http or https.
    EXPECT_EQ(update::manifestUrl(QString(), QStringLiteral("file:///built-in")), std::nullopt);
}

} // namespace
