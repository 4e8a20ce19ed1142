// Signed manifests and HTTPS through the real programs: nginx on 127.0.0.1 with a
// throw-away CA, kelvox run as a process. A manifest kelvox does not trust leaves the
// program folder and local.mdb byte for byte as they were.
#include "publish/Publisher.h"
#include "publish/Signing.h"
#include "reliability/ReliabilitySupport.h"
#include "support/CatalogueBuilder.h"
#include "support/LoopbackServer.h"
#include "support/Mp3Fixture.h"
#include "support/NginxServer.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/TestCa.h"
#include "support/UpdateFixtures.h"
#include "update/ManifestSignature.h"
#include "update/ManifestTrust.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

using namespace tunelix;
using namespace tunelix::test;
using update::ManifestEntry;
using update::SigningKey;

namespace {

constexpr int kProcessWaitMs = 180000; // generous: a loaded machine must not fail this

struct ProgramRun
{
    int exitCode = -1;
    QString err;
};

ProgramRun runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(kProcessWaitMs)) {
        p.kill();
        p.waitForFinished();
        return { -1, QStringLiteral("timed out") };
    }
    ProgramRun run { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromLocal8Bit(p.readAllStandardError()) };
    return run;
}

// Every file below `root` (hidden ones too) with its bytes.
std::map<QString, QByteArray> snapshot(const QString &root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[QDir(root).relativeFilePath(path)]
            = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

QStringList differences(const std::map<QString, QByteArray> &before, const std::map<QString, QByteArray> &after)
{
    QStringList changed;
    for (const auto &[name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end())
            changed << name + QStringLiteral(" removed");
        else if (it->second != bytes)
            changed << name + QStringLiteral(" changed");
    }
    for (const auto &[name, bytes] : after) {
        if (!before.count(name))
            changed << name + QStringLiteral(" added");
    }
    return changed;
}

QByteArray manifestBytes(const std::vector<ManifestEntry> &entries)
{
    TempProgramFolder staging;
    writeManifest(staging, entries);
    return staging.readFile(QStringLiteral("ver.xml"));
}

const QByteArray kOldProgram("the old program");
const QByteArray kNewProgram("the new program, as the publisher signed it");
const QByteArray kForgedProgram("a program from a man in the middle");

// One nginx over HTTPS serving `served`, keys, and program folders with kelvox in them.
class SignedUpdate : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(served.path()));
        ca.serve(nginx);
        nginx.start();
        TempProgramFolder staging;
        writeDaily(staging, QStringLiteral("daily/2.daily"),
            reliability::bookRows(100, 2, QStringLiteral("new"), 2, QStringLiteral("2026-12-01T08:00:00")));
        daily = staging.readFile(QStringLiteral("daily/2.daily"));
        writeFileAt(served.filePath(QStringLiteral("daily/2.daily")), daily);
        writeFileAt(served.filePath(QStringLiteral("tunelix")), kNewProgram);
        writeFileAt(served.filePath(QStringLiteral("evil")), kForgedProgram);
    }

    QString url(const char *path) const { return QString::fromStdString(nginx.url(0, path)); }

    std::vector<ManifestEntry> honestEntries() const
    {
        return { { url("/daily/2.daily"), QStringLiteral("2.daily"), QStringLiteral("daily"), md5Hex(daily) },
            { url("/tunelix"), QStringLiteral("tunelix"), QString(), md5Hex(kNewProgram) } };
    }

    // Serves this manifest and, when given, this signature file.
    void serve(const QByteArray &manifest, const std::optional<QByteArray> &signature)
    {
        writeFileAt(served.filePath(QStringLiteral("ver.xml")), manifest);
        QFile::remove(served.filePath(QStringLiteral("ver.xml.sig")));
        if (signature)
            writeFileAt(served.filePath(QStringLiteral("ver.xml.sig")), *signature);
    }

    // A program folder as a user has it: kelvox, an older client, a catalogue of three
    // rows, the publisher's key.
    QString installKelvox(const TempProgramFolder &folder, const QByteArray &keyPem) const
    {
        const QString kelvox
            = reliability::installProgram(folder, QStringLiteral(KELVOX_PATH), QStringLiteral("kelvox"));
        writeCatalogue(folder.folder().catalogueDatabase(),
            reliability::bookRows(1, 3, QStringLiteral("base"), 1, QStringLiteral("2023-01-01T00:00:00")));
        folder.writeFile(QStringLiteral("tunelix"), kOldProgram);
        QDir().mkpath(folder.folder().dailyFolder());
        if (!keyPem.isEmpty())
            folder.writeFile(QString::fromLatin1(update::kUpdateKeyFileName), keyPem);
        return kelvox;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = reliability::kelvoxEnvironment(url("/ver.xml"));
        env.insert(QStringLiteral("TUNELIX_CA_FILE"), ca.caFile());
        return env;
    }

    QByteArray sign(const SigningKey &key, const QByteArray &manifest, quint64 sequence,
        const QDateTime &expires = QDateTime::currentDateTimeUtc().addDays(30)) const
    {
        return update::makeSignatureFile(manifest, sequence, expires, { &key });
    }

    // What a man in the middle serves: the client program with a forged file and its MD5.
    QByteArray forgedManifest() const
    {
        auto entries = honestEntries();
        entries[1] = { url("/evil"), QStringLiteral("tunelix"), QString(), md5Hex(kForgedProgram) };
        return manifestBytes(entries);
    }

    TestCa ca;
    QTemporaryDir served;
    NginxServer nginx { served.path(), { {} } };
    QByteArray daily;
    SigningKey current = SigningKey::generate();
    SigningKey other = SigningKey::generate();
};

struct RefusalCase
{
    const char *name;
    // Sets up what the server answers, given the honest manifest and its valid signature.
    std::function<void(SignedUpdate &, const QByteArray &manifest, const QByteArray &signature)> serve;
    QByteArray presetSequence; // the record an earlier accepted run left, or empty
    const char *reason;
};

} // namespace

TEST_F(SignedUpdate, KelvoxUsesOnlyAManifestSignedByItsKeyAndLeavesEverythingAsItWasOtherwise)
{
    const QByteArray manifest = manifestBytes(honestEntries());
    const QByteArray signature = sign(current, manifest, 5);
    using Self = SignedUpdate;
    const RefusalCase cases[] = {
        { "signature missing", [](Self &s, const QByteArray &m, const QByteArray &) { s.serve(m, std::nullopt); }, {},
            "signature" },
        { "signed by another key",
            [](Self &s, const QByteArray &m, const QByteArray &) {
                s.serve(m, s.sign(s.other, m, 5, QDateTime::currentDateTimeUtc().addDays(30)));
            },
            {}, "no valid signature by a trusted key" },
        { "one byte of the manifest changed",
            [](Self &s, const QByteArray &m, const QByteArray &sig) {
                QByteArray changed = m;
                const qsizetype at = changed.indexOf("2.daily");
                changed[at] = '3';
                s.serve(changed, sig);
            },
            {}, "no valid signature by a trusted key" },
        { "signature file truncated",
            [](Self &s, const QByteArray &m, const QByteArray &sig) { s.serve(m, sig.left(sig.size() / 2)); }, {},
            "cut short" },
        { "signature file garbage",
            [](Self &s, const QByteArray &m, const QByteArray &) {
                s.serve(m, QByteArray("\x89PNG garbage\n\0\1\2\n\n\n", 20));
            },
            {}, "not a manifest signature file" },
        { "an older sequence replayed after a newer one",
            [](Self &s, const QByteArray &m, const QByteArray &sig) { s.serve(m, sig); }, QByteArray("6\n"),
            "older than the last accepted release (6)" },
        { "an expired signature",
            [](Self &s, const QByteArray &m, const QByteArray &) {
                s.serve(m, s.sign(s.current, m, 5, QDateTime::currentDateTimeUtc().addSecs(-60)));
            },
            {}, "expired at" },
        { "a man in the middle lists the programs with a forged MD5",
            [](Self &s, const QByteArray &, const QByteArray &sig) { s.serve(s.forgedManifest(), sig); }, {},
            "no valid signature by a trusted key" },
        { "a man in the middle lists the programs and drops the signature",
            [](Self &s, const QByteArray &, const QByteArray &) { s.serve(s.forgedManifest(), std::nullopt); }, {},
            "signature" },
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        const QString kelvox = installKelvox(folder, current.publicKey().pem());
        if (!c.presetSequence.isEmpty())
            folder.writeFile(QString::fromLatin1(update::kAcceptedSequenceFileName), c.presetSequence);
        c.serve(*this, manifest, signature);
        const auto before = snapshot(folder.folder().root());

        const ProgramRun run = runProgram(kelvox, {}, environment());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString(); // a refusal never looks like success
        EXPECT_TRUE(run.err.contains(QLatin1String("kelvox: the update is refused: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.reason))) << run.err.toStdString();
        EXPECT_EQ(differences(before, snapshot(folder.folder().root())), QStringList());
    }

    // The control: the same folder set-up accepts the honest release, signed.
    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, current.publicKey().pem());
    serve(manifest, signature);
    const ProgramRun run = runProgram(kelvox, {}, environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("refused"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("unsigned"))) << run.err.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kNewProgram);
    EXPECT_EQ(folder.readFile(QStringLiteral("ver.xml")), manifest);
    EXPECT_EQ(folder.readFile(QString::fromLatin1(update::kAcceptedSequenceFileName)), QByteArray("5\n"));
    EXPECT_EQ(reliability::rowCount(folder.folder().catalogueDatabase()), 5);
}

TEST_F(SignedUpdate, ARotatedKeyIsInstalledByASignedReleaseAndThenAloneTrusted)
{
    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, current.publicKey().pem());
    const QByteArray newKey = other.publicKey().pem();
    writeFileAt(served.filePath(QStringLiteral("update-key.pub")), newKey);

    // Release 1, signed by the current key and by the next one, lists the next key.
    auto entries = honestEntries();
    entries.push_back(
        { url("/update-key.pub"), QString::fromLatin1(update::kUpdateKeyFileName), QString(), md5Hex(newKey) });
    const QByteArray first = manifestBytes(entries);
    serve(
        first, update::makeSignatureFile(first, 1, QDateTime::currentDateTimeUtc().addDays(30), { &current, &other }));
    ProgramRun run = runProgram(kelvox, {}, environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(folder.readFile(QString::fromLatin1(update::kUpdateKeyFileName)), newKey) << run.err.toStdString();

    // Release 2 is signed by the new key alone: accepted.
    const QByteArray second = manifestBytes(entries).append('\n');
    serve(second, sign(other, second, 2));
    run = runProgram(kelvox, {}, environment());
    EXPECT_FALSE(run.err.contains(QLatin1String("refused"))) << run.err.toStdString();
    EXPECT_EQ(folder.readFile(QString::fromLatin1(update::kAcceptedSequenceFileName)), QByteArray("2\n"));

    // The retired key no longer signs anything this updater takes.
    const QByteArray third = QByteArray(second).append('\n');
    serve(third, sign(current, third, 3));
    run = runProgram(kelvox, {}, environment());
    EXPECT_TRUE(run.err.contains(QLatin1String("no valid signature by a trusted key"))) << run.err.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("ver.xml")), second);
}

TEST_F(SignedUpdate, ADailyFileThatIsNotTheSignedOneIsNeverMerged)
{
    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, current.publicKey().pem());
    // On disk: a daily file of the same name that no signed manifest lists. On the
    // mirror: another one, forged. Only the signed MD5 may decide what is merged.
    writeDaily(folder, QStringLiteral("daily/2.daily"),
        reliability::bookRows(200, 4, QStringLiteral("stale"), 2, QStringLiteral("2026-11-01T08:00:00")));
    TempProgramFolder forged;
    writeDaily(forged, QStringLiteral("daily/2.daily"),
        reliability::bookRows(300, 6, QStringLiteral("forged"), 2, QStringLiteral("2026-12-01T08:00:00")));
    writeFileAt(served.filePath(QStringLiteral("daily/2.daily")), forged.readFile(QStringLiteral("daily/2.daily")));
    const QByteArray manifest = manifestBytes(honestEntries());
    serve(manifest, sign(current, manifest, 1));

    const ProgramRun run = runProgram(kelvox, {}, environment());
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString(); // the refused daily file is news
    EXPECT_TRUE(run.err.contains(QLatin1String("differs from the manifest's"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("2.daily is not the daily file the signed manifest lists")))
        << run.err.toStdString();
    EXPECT_EQ(reliability::rowCount(folder.folder().catalogueDatabase()), 3);
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kNewProgram) << "the rest of the release still applies";
}

TEST_F(SignedUpdate, WithoutAKeyTheUpdateRunsAsBeforeWithOneWarning)
{
    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, QByteArray());
    serve(manifestBytes(honestEntries()), std::nullopt);
    const ProgramRun run = runProgram(kelvox, {}, environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err.count(QLatin1String("updates are unsigned")), 1) << run.err.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kNewProgram);
    EXPECT_EQ(reliability::rowCount(folder.folder().catalogueDatabase()), 5);
}

TEST_F(SignedUpdate, ACertificateForAnotherHostOrFromAnUntrustedCaIsAFailedFetchWithItsReason)
{
    serve(manifestBytes(honestEntries()), std::nullopt);
    const QByteArray tone = reliability::patternBytes(150000, 4);
    writeFileAt(served.filePath(QStringLiteral("tone.mp3")), tone);
    TestCa wrongHost(QStringLiteral("DNS:mirror.example"));
    TestCa untrusted; // a CA nobody told the programs about
    struct Case
    {
        const char *name;
        const TestCa *server; // whose certificate the server shows
        QString trustedCa;
        const char *reason;
    } cases[] = {
        // Its own CA is trusted, but the certificate names another host.
        { "another host's certificate", &wrongHost, wrongHost.caFile(), "certificate subject name" },
        // A well-formed certificate whose CA the programs were never told about.
        { "an untrusted CA", &untrusted, ca.caFile(), "certificate problem" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NginxServer other(served.path(), { {} });
        c.server->serve(other);
        other.start();
        TempProgramFolder folder;
        const QString kelvox = installKelvox(folder, QByteArray());
        const auto before = snapshot(folder.folder().root());
        QProcessEnvironment env = reliability::kelvoxEnvironment(QString::fromStdString(other.url(0, "/ver.xml")));
        env.insert(QStringLiteral("TUNELIX_CA_FILE"), c.trustedCa);
        const ProgramRun run = runProgram(kelvox, {}, env);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("could not be fetched"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << run.err.toStdString();
        EXPECT_EQ(differences(before, snapshot(folder.folder().root())), QStringList());

        // The client's engine refuses the mirror too, and says why.
        writeCatalogue(folder.folder().catalogueDatabase(),
            { reliability::linkedRow(7, QStringLiteral("tone.mp3"), tone, { other.url(0, "/tone.mp3") }) });
        const ProgramRun get = runProgram(QStringLiteral(TUNELIX_GET_PATH),
            { QStringLiteral("--folder"), folder.folder().root(), QStringLiteral("7") }, env);
        EXPECT_NE(get.exitCode, 0) << get.err.toStdString();
        EXPECT_TRUE(get.err.contains(QLatin1String(c.reason), Qt::CaseInsensitive)) << get.err.toStdString();
        EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("Ring/tone.mp3"))));
    }
}

TEST_F(SignedUpdate, APublishedSignedReleaseUpdatesAndDownloadsOverHttps)
{
    QTemporaryDir work;
    const QString book = work.filePath(QStringLiteral("book1"));
    QDir().mkpath(book);
    writeMp3(book + QStringLiteral("/晨光.mp3"), 6.0, 440);
    writeMp3(book + QStringLiteral("/Echo.mp3"), 1.0, 660);
    const QString keyFile = work.filePath(QStringLiteral("release.key"));
    publish::makeKeyPair(keyFile);
    QFile pub(keyFile + QStringLiteral(".pub"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    const QByteArray publicKey = pub.readAll();

    publish::PublishOptions options;
    options.sourceFolder = book;
    options.releaseFolder = served.path();
    options.book = 1;
    options.mirrors = { url("/") };
    options.form = publish::PublishOptions::Form::Binary; // signatures cover bytes, whatever the form
    publish::publishRelease(options);
    publish::SignOptions signing;
    signing.releaseFolder = served.path();
    signing.keyFiles = { keyFile };
    EXPECT_THROW(publish::signRelease(signing), publish::PublishError)
        << "a release's first signature without a sequence number";
    signing.sequence = 1;
    EXPECT_EQ(publish::signRelease(signing).sequence, 1u);
    signing.sequence.reset();
    EXPECT_THROW(publish::signRelease([&] {
        auto s = signing;
        s.sequence = 1;
        return s;
    }()),
        publish::PublishError)
        << "a sequence that is not higher than the last one";

    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, publicKey);
    // A first install: an empty catalogue.
    ASSERT_TRUE(QFile::remove(folder.folder().catalogueDatabase()));
    folder.createCatalogue();
    ProgramRun run = runProgram(kelvox, {}, environment());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("refused"))) << run.err.toStdString();
    EXPECT_EQ(reliability::rowCount(folder.folder().catalogueDatabase()), 2);
    EXPECT_EQ(folder.readFile(QString::fromLatin1(update::kAcceptedSequenceFileName)), QByteArray("1\n"));

    // The ringtones come over HTTPS through the client's engine, verified.
    run = runProgram(QStringLiteral(TUNELIX_GET_PATH),
        { QStringLiteral("--folder"), folder.folder().root(), QStringLiteral("--all") }, environment());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char *name : { "晨光.mp3", "Echo.mp3" }) {
        QFile source(book + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(folder.readFile(QStringLiteral("Ring/") + QString::fromUtf8(name)), source.readAll()) << name;
    }

    // The publisher rotates the key: the next release lists the new public key and is
    // signed by both; the updater installs the new key from it.
    const QString nextKey = work.filePath(QStringLiteral("next.key"));
    publish::makeKeyPair(nextKey);
    publish::listPublicKey(served.path(), nextKey + QStringLiteral(".pub"), url("/"));
    QFile listed(served.filePath(QStringLiteral("ver.xml")));
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    EXPECT_FALSE(listed.read(1).startsWith('<')) << "the manifest keeps its binary form";
    signing.keyFiles = { keyFile, nextKey };
    EXPECT_EQ(publish::signRelease(signing).sequence, 2u);
    run = runProgram(kelvox, {}, environment());
    EXPECT_FALSE(run.err.contains(QLatin1String("refused"))) << run.err.toStdString();
    QFile nextPublic(nextKey + QStringLiteral(".pub"));
    ASSERT_TRUE(nextPublic.open(QIODevice::ReadOnly));
    EXPECT_EQ(folder.readFile(QString::fromLatin1(update::kUpdateKeyFileName)), nextPublic.readAll());
}

namespace {

// kelvox started and left running; the test ends it (or waits for it) itself.
struct RunningProgram
{
    QProcess process;
    RunningProgram(const QString &program, const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.start(program, {});
    }
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    ProgramRun wait()
    {
        if (!process.waitForFinished(kProcessWaitMs))
            return { -1, QStringLiteral("timed out") };
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError()) };
    }
};

} // namespace

// The manifest kelvox checked is the one it uses: a ver.xml swapped into the program
// folder after the check (anyone who can write there for a moment) changes nothing.
TEST_F(SignedUpdate, TheVerifiedManifestIsUsedFromMemoryNotReadBackFromDisk)
{
    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, current.publicKey().pem());
    const QByteArray manifest = manifestBytes(honestEntries());
    serve(manifest, sign(current, manifest, 1));
    const QByteArray forged = forgedManifest(); // lists the forged program with its MD5, unsigned
    const QString record = folder.path(QStringLiteral("ver.xml"));

    RunningProgram run(kelvox, environment());
    // kelvox writes ver.xml once it has checked it, then waits half a second before it
    // installs anything: swap the file in that moment.
    bool swapped = false;
    while (run.process.state() != QProcess::NotRunning && !swapped) {
        if (QFile::exists(record) && folder.readFile(QStringLiteral("ver.xml")) == manifest) {
            writeFileAt(record + QStringLiteral(".swap"), forged);
            swapped = std::rename(QFile::encodeName(record + QStringLiteral(".swap")).constData(),
                          QFile::encodeName(record).constData())
                == 0;
        }
        run.process.waitForFinished(1);
    }
    const ProgramRun result = run.wait();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kNewProgram) << result.err.toStdString();
    EXPECT_EQ(reliability::rowCount(folder.folder().catalogueDatabase()), 5);
}

// One updater per program folder: a second kelvox started while the first installs a
// release says so and ends with status 1, whatever release it was served; the first
// finishes, and the folder ends at its release with its sequence recorded.
TEST_F(SignedUpdate, ASecondKelvoxWhileOneRunsRefusesToRunAndNothingRollsBack)
{
    const QByteArray program8 = reliability::patternBytes(4 << 20, 8); // minutes of trickle
    const auto giveUp = std::chrono::steady_clock::now() + 2 * test::kPatience;
    const QByteArray program7("the program of release 7");
    std::atomic<bool> release { false };
    std::atomic<bool> serverGaveUp { false };
    // Filled once the server's port is known, before any kelvox asks.
    std::map<std::string, QByteArray> documents;
    LoopbackServer loopback;
    const auto at = [&](const char *path) { return QString::fromStdString(loopback.url(path)); };
    // Release 8's program trickles (fast enough for the updater's low-speed limit, so a
    // slow machine cannot make it time out) and keeps its last byte until the test
    // releases it: its updater holds the folder meanwhile.
    loopback.server().Get("/r8/tunelix", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(
            size_t(program8.size()), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink &sink) {
                const size_t last = size_t(program8.size()) - 1;
                if (release.load() || offset >= last)
                    return sink.write(program8.constData() + offset, size_t(program8.size()) - offset);
                if (std::chrono::steady_clock::now() >= giveUp) {
                    serverGaveUp.store(true);
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return sink.write(program8.constData() + offset, std::min<size_t>(1024, last - offset));
            });
    });
    serveBytes(loopback.server(), "/r7/tunelix", program7);
    loopback.server().Get(
        R"(/r\d/ver\.xml(\.sig)?)", [&documents](const httplib::Request &req, httplib::Response &res) {
            const QByteArray &body = documents.at(req.path);
            res.set_content(body.toStdString(), "application/octet-stream");
        });
    loopback.start();
    for (const auto &[name, program, sequence] :
        { std::tuple { "r8", program8, 8 }, std::tuple { "r7", program7, 7 } }) {
        const std::string base = std::string("/") + name;
        const QByteArray manifest = manifestBytes({ { at((base + "/tunelix").c_str()), QStringLiteral("tunelix"),
            QString(), md5Hex(program), std::nullopt } });
        documents[base + "/ver.xml"] = manifest;
        documents[base + "/ver.xml.sig"] = sign(current, manifest, quint64(sequence));
    }

    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, current.publicKey().pem());
    folder.writeFile(QString::fromLatin1(update::kAcceptedSequenceFileName), "6\n");
    RunningProgram first(kelvox, reliability::kelvoxEnvironment(at("/r8/ver.xml")));
    // Release 8 is checked and recorded: its updater is past the lock and installing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return folder.readFile(QString::fromLatin1(update::kAcceptedSequenceFileName)) == "8\n"
                || first.process.state() == QProcess::NotRunning;
        },
        test::kPatienceMs));
    ASSERT_NE(first.process.state(), QProcess::NotRunning) << first.wait().err.toStdString();

    const ProgramRun second = runProgram(kelvox, {}, reliability::kelvoxEnvironment(at("/r7/ver.xml")));
    EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QLatin1String("another updater is running"))) << second.err.toStdString();

    release.store(true);
    const ProgramRun done = first.wait();
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_FALSE(serverGaveUp.load());
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), program8);
    EXPECT_EQ(folder.readFile(QString::fromLatin1(update::kAcceptedSequenceFileName)), QByteArray("8\n"));

    // Alone now, the older release is refused as a rollback.
    const ProgramRun later = runProgram(kelvox, {}, reliability::kelvoxEnvironment(at("/r7/ver.xml")));
    EXPECT_EQ(later.exitCode, 1) << later.err.toStdString();
    EXPECT_TRUE(later.err.contains(QLatin1String("older than the last accepted release (8)")))
        << later.err.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), program8);
}

// A server that announces more than the manifest lists, or more than the disk can spare,
// gets nothing written: refused before the body, with the reason, status 1.
TEST_F(SignedUpdate, ABodyLargerThanTheListedSizeOrTheDisksFreeSpaceIsRefusedBeforeItIsWritten)
{
    TempProgramFolder folder;
    const QString kelvox = installKelvox(folder, current.publicKey().pem());
    const qint64 free = QStorageInfo(folder.folder().root()).bytesAvailable();
    ASSERT_GT(free, 0);
    std::atomic<qint64> sent { 0 };
    std::map<std::string, QByteArray> documents; // filled once the port is known
    LoopbackServer loopback;
    const auto at = [&](const char *path) { return QString::fromStdString(loopback.url(path)); };
    // Announces `length` and sends at most 8 MiB of it: enough to show that writing began.
    const auto serveLying = [&](const char *path, qint64 length) {
        loopback.server().Get(path, [&sent, length](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(
                size_t(length), "application/octet-stream", [&sent](size_t offset, size_t, httplib::DataSink &sink) {
                    if (offset >= size_t(8) << 20)
                        return false;
                    const std::string block(size_t(1) << 20, 'z');
                    sent += qint64(block.size());
                    return sink.write(block.data(), block.size());
                });
        });
    };
    serveLying("/gib", qint64(1) << 30);
    serveLying("/beyond-the-disk", free + (qint64(1) << 30));
    loopback.server().Get(
        R"(/case\d/ver\.xml(\.sig)?)", [&documents](const httplib::Request &req, httplib::Response &res) {
            res.set_content(documents.at(req.path).toStdString(), "application/octet-stream");
        });
    loopback.start();

    struct Case
    {
        const char *name;
        ManifestEntry entry;
        const char *reason;
    } cases[] = {
        // The signed manifest says 1000 bytes; the server announces and sends a GiB.
        { "longer than F_Size", { at("/gib"), QStringLiteral("tunelix"), QString(), md5Hex(kNewProgram), 1000 },
            "more than the 1000 allowed for tunelix" },
        // No size listed (an older manifest): the disk's free space is the limit.
        { "more than the disk can spare",
            { at("/beyond-the-disk"), QStringLiteral("tunelix"), QString(), md5Hex(kNewProgram), std::nullopt },
            "MiB spare; not fetched" },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray manifest = manifestBytes({ cases[i].entry });
        documents["/case" + std::to_string(i) + "/ver.xml"] = manifest;
        documents["/case" + std::to_string(i) + "/ver.xml.sig"] = sign(current, manifest, i + 1);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        sent = 0;
        const ProgramRun run = runProgram(
            kelvox, {}, reliability::kelvoxEnvironment(at(("/case" + std::to_string(i) + "/ver.xml").c_str())));
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("kelvox: the update is refused"))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.reason))) << run.err.toStdString();
        EXPECT_EQ(sent.load(), 0) << "the body was asked for";
        EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kOldProgram);
        EXPECT_EQ(QDir(folder.folder().root()).entryList({ QStringLiteral("*.tmp") }, QDir::Files), QStringList());
    }
}

// An https:// address that redirects to plain http is refused, for the manifest and for
// the files it lists: a folder without a key would otherwise lose all protection.
TEST_F(SignedUpdate, AnHttpsAddressRedirectedToPlainHttpIsRefused)
{
    NginxServer plain(served.path(), { {} });
    plain.start();
    const std::string down = "http://127.0.0.1:" + std::to_string(plain.port(0));
    NginxServer redirecting(served.path(),
        { { "",
            "location = /ver.xml { return 302 " + down
                + "/ver.xml; }\n"
                  "location = /tunelix { return 302 "
                + down
                + "/tunelix; }\n"
                  "location = /tone-moved.mp3 { return 302 "
                + down + "/tone.mp3; }\n" } });
    ca.serve(redirecting);
    redirecting.start();
    const auto secure = [&](const char *path) { return QString::fromStdString(redirecting.url(0, path)); };
    serve(manifestBytes(honestEntries()), std::nullopt);

    struct Case
    {
        const char *name;
        QString manifestUrl;
        const char *reason;
    } cases[] = {
        { "the manifest", secure("/ver.xml"), "redirects to an address that is not https" },
        // Served over https itself, listing the program at an https address that redirects.
        { "a listed file", url("/ver.xml"), "redirects to an address that is not https" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (QLatin1String(c.name) == QLatin1String("a listed file")) {
            auto entries = honestEntries();
            entries[1].link = secure("/tunelix");
            serve(manifestBytes(entries), std::nullopt);
        }
        TempProgramFolder folder;
        const QString kelvox = installKelvox(folder, QByteArray()); // no key: https is all there is
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("KELVOX_MANIFEST_URL"), c.manifestUrl);
        const ProgramRun run = runProgram(kelvox, {}, env);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.reason))) << run.err.toStdString();
        EXPECT_EQ(folder.readFile(QStringLiteral("tunelix")), kOldProgram);
    }

    // The client's engine refuses such a mirror too.
    const QByteArray tone = reliability::patternBytes(150000, 5);
    writeFileAt(served.filePath(QStringLiteral("tone.mp3")), tone);
    TempProgramFolder folder;
    writeCatalogue(folder.folder().catalogueDatabase(),
        { reliability::linkedRow(7, QStringLiteral("tone.mp3"), tone, { redirecting.url(0, "/tone-moved.mp3") }) });
    const ProgramRun get = runProgram(QStringLiteral(TUNELIX_GET_PATH),
        { QStringLiteral("--folder"), folder.folder().root(), QStringLiteral("--attempts"), QStringLiteral("1"),
            QStringLiteral("7") },
        environment());
    EXPECT_NE(get.exitCode, 0) << get.err.toStdString();
    EXPECT_TRUE(get.err.contains(QLatin1String("redirects to an address that is not https"))) << get.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("Ring/tone.mp3"))));
}
