// The command-line arguments of every program and tool, through the real executables:
// refused values end with status 2 and a message before anything is written; --help and
// --version answer without a window (the programs run here with no display at all).
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tunelix;

namespace {

struct ArgCase
{
    const char *name;
    const char *program;
    // "{folder}" stands for a program folder with an empty catalogue and a short text
    // file "notes.txt", "{dir}" for an empty folder (the working folder of the run).
    QStringList args;
    int exitCode;
    // A regular expression the program's stdout (out) or stderr (err) must match.
    const char *out;
    const char *err;
    // Refusals and answers leave the folders as they were.
    bool writesNothing = true;
    // NAME=VALUE set in the program's environment, or nullptr.
    const char *environment = nullptr;
};

void PrintTo(const ArgCase &c, std::ostream *os) { *os << c.name; }

QString programPath(const char *name)
{
    const QString n = QString::fromLatin1(name);
    if (n == QLatin1String("tunelix-get"))
        return QStringLiteral(TUNELIX_GET_PATH);
    if (n == QLatin1String("tunelix-mkdb"))
        return QStringLiteral(TUNELIX_MKDB_PATH);
    if (n == QLatin1String("tunelix-publish"))
        return QStringLiteral(TUNELIX_PUBLISH_PATH);
    if (n == QLatin1String("tunelix"))
        return QStringLiteral(TUNELIX_PATH);
    if (n == QLatin1String("tunelix-artwork"))
        return QStringLiteral(TUNELIX_ARTWORK_PATH);
    return QStringLiteral(KELVOX_PATH);
}

class ToolArguments : public ::testing::TestWithParam<ArgCase>
{
};

TEST_P(ToolArguments, AnswerOrRefuse)
{
    const ArgCase &c = GetParam();
    test::TempProgramFolder folder;
    folder.createCatalogue();
    // A file that is no key, and small enough to be read as one.
    QFile notes(folder.path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("not a key\n") > 0);
    notes.close();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args;
    for (QString a : c.args) {
        a.replace(QStringLiteral("{folder}"), folder.folder().root());
        a.replace(QStringLiteral("{dir}"), dir.path());
        args << a;
    }

    QProcess p;
    // No display: a program that made its application object (and so could open a
    // window) before answering would fail to connect and abort.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (c.environment) {
        const QString setting = QString::fromUtf8(c.environment);
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    }
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(programPath(c.program), args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode) << "stdout: " << out.toStdString() << "\nstderr: " << err.toStdString();
    if (c.out) {
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.out)).match(out).hasMatch()) << out.toStdString();
    }
    if (c.err) {
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.err)).match(err).hasMatch()) << err.toStdString();
    }
    // Nothing is written by a refusal or an answer: no file named after an option, no
    // release, no Ring folder.
    if (c.writesNothing) {
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
            << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("Ring"))));
    }
}

#define VERSION_RE(program) "^" program " " TUNELIX_VERSION "\\n$"

const QStringList kPublishNeeds { QStringLiteral("--source"), QStringLiteral("{dir}"), QStringLiteral("--release"),
    QStringLiteral("{dir}/release"), QStringLiteral("--mirror"), QStringLiteral("http://127.0.0.1:1/") };

QStringList get(const QStringList &more)
{
    return QStringList { QStringLiteral("--folder"), QStringLiteral("{folder}") } + more;
}

QStringList publish(const QStringList &more) { return kPublishNeeds + more; }

INSTANTIATE_TEST_SUITE_P(All, ToolArguments,
    ::testing::Values(
        // Options that do not exist, as every refused argument: status 2.
        ArgCase { "publish_unknown_option", "tunelix-publish", { QStringLiteral("--bogus") }, 2, nullptr,
            "^tunelix-publish: Unknown option 'bogus'" },
        // A line break in the User-Agent would end the header and start one of the caller's.
        ArgCase { "get_agent_line_break", "tunelix-get",
            get({ QStringLiteral("--user-agent"), QStringLiteral("x\r\nX-Injected: 1"), QStringLiteral("--all") }), 2,
            nullptr, "--user-agent must not hold a line break" },
        // tunelix-get: numeric options that do not parse or lie outside their range.
        ArgCase { "get_stall_not_a_number", "tunelix-get",
            get({ QStringLiteral("--stall-seconds"), QStringLiteral("abc"), QStringLiteral("--all") }), 2, nullptr,
            "--stall-seconds takes a whole number from 1 to 86400, not \"abc\"" },
        ArgCase { "get_stall_zero", "tunelix-get",
            get({ QStringLiteral("--stall-seconds"), QStringLiteral("0"), QStringLiteral("--all") }), 2, nullptr,
            "--stall-seconds takes a whole number" },
        ArgCase { "get_inactivity_negative", "tunelix-get",
            get({ QStringLiteral("--inactivity-ms"), QStringLiteral("-5"), QStringLiteral("--all") }), 2, nullptr,
            "--inactivity-ms takes a whole number from 1 to 86400000, not \"-5\"" },
        ArgCase { "get_inactivity_empty", "tunelix-get",
            get({ QStringLiteral("--inactivity-ms="), QStringLiteral("--all") }), 2, nullptr,
            "--inactivity-ms takes a whole number" },
        ArgCase { "get_attempts_fraction", "tunelix-get",
            get({ QStringLiteral("--attempts"), QStringLiteral("1.5"), QStringLiteral("--all") }), 2, nullptr,
            "--attempts takes a whole number from 1 to 1000, not \"1.5\"" },
        ArgCase { "get_attempts_spaces", "tunelix-get",
            get({ QStringLiteral("--attempts"), QStringLiteral(" 3"), QStringLiteral("--all") }), 2, nullptr,
            "--attempts takes a whole number" },
        ArgCase { "get_pause_overflow", "tunelix-get",
            get({ QStringLiteral("--segment-pause-ms"), QStringLiteral("99999999999999999999"),
                QStringLiteral("--all") }),
            2, nullptr, "--segment-pause-ms takes a whole number from 0 to 60000" },
        ArgCase { "get_jobs_zero", "tunelix-get",
            get({ QStringLiteral("--jobs"), QStringLiteral("0"), QStringLiteral("--all") }), 2, nullptr,
            "--jobs takes a whole number from 1 to 64, not \"0\"" },
        ArgCase { "get_fileid_not_a_number", "tunelix-get", get({ QStringLiteral("12x") }), 2, nullptr,
            "\"12x\" is not a FileID" },
        ArgCase { "get_all_and_fileids", "tunelix-get", get({ QStringLiteral("--all"), QStringLiteral("5") }), 2,
            nullptr, "give FILEIDs or --all" },
        ArgCase { "get_unknown_option", "tunelix-get", get({ QStringLiteral("--bogus"), QStringLiteral("--all") }), 2,
            nullptr, "^tunelix-get: Unknown option 'bogus'" },
        // Every value at the edge of its range is taken; the empty catalogue then says so.
        ArgCase { "get_edges_then_empty_catalogue", "tunelix-get",
            get({ QStringLiteral("--all"), QStringLiteral("--stall-seconds"), QStringLiteral("86400"),
                QStringLiteral("--attempts"), QStringLiteral("1"), QStringLiteral("--segment-pause-ms"),
                QStringLiteral("0"), QStringLiteral("--inactivity-ms"), QStringLiteral("1") }),
            1, nullptr, "has no rows: nothing to download", false },
        ArgCase { "get_help", "tunelix-get", { QStringLiteral("--help") }, 0, "Usage: .*tunelix-get", nullptr },
        ArgCase {
            "get_version", "tunelix-get", { QStringLiteral("--version") }, 0, VERSION_RE("tunelix-get"), nullptr },
        // tunelix-mkdb: options are options, never file names.
        ArgCase {
            "mkdb_help", "tunelix-mkdb", { QStringLiteral("--help") }, 0, "Usage: .*tunelix-mkdb.*PATH", nullptr },
        ArgCase {
            "mkdb_version", "tunelix-mkdb", { QStringLiteral("--version") }, 0, VERSION_RE("tunelix-mkdb"), nullptr },
        ArgCase {
            "mkdb_unknown_option", "tunelix-mkdb", { QStringLiteral("--hepl") }, 2, nullptr, "Unknown option 'hepl'" },
        ArgCase { "mkdb_no_path", "tunelix-mkdb", {}, 2, nullptr, "give exactly one PATH" },
        ArgCase { "mkdb_two_paths", "tunelix-mkdb", { QStringLiteral("{dir}/a.mdb"), QStringLiteral("{dir}/b.mdb") }, 2,
            nullptr, "give exactly one PATH" },
        ArgCase { "mkdb_existing_file", "tunelix-mkdb", { QStringLiteral("{folder}local.mdb") }, 1, nullptr,
            "exists already" },
        // tunelix-publish: the book number, stray arguments.
        ArgCase { "publish_book_not_a_number", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("abc") }), 2, nullptr,
            "--book takes a whole number from 1 to 2147483647, not \"abc\"" },
        ArgCase { "publish_book_zero", "tunelix-publish", publish({ QStringLiteral("--book"), QStringLiteral("0") }), 2,
            nullptr, "--book takes a whole number from 1" },
        ArgCase { "publish_book_too_large", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("2147483648") }), 2, nullptr,
            "--book takes a whole number" },
        ArgCase { "publish_two_books", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--book"), QStringLiteral("2") }),
            2, nullptr, "give one --book" },
        ArgCase { "publish_stray_argument", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("extra") }), 2, nullptr,
            "unexpected argument \"extra\"" },
        ArgCase { "publish_unknown_format", "tunelix-publish",
            publish(
                { QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("csv") }),
            2, nullptr, "--format is xml or adtg" },
        // A code page setting that names none: refused before anything is read or written.
        ArgCase { "publish_unknown_code_page", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--code-page"),
                QStringLiteral("klingon") }),
            2, nullptr, "--code-page 'klingon' names no code page we know" },
        ArgCase { "kelvox_unknown_code_page", "kelvox", {}, 2, nullptr,
            "KELVOX_CODE_PAGE 'cp99999' names no code page we know", true, "KELVOX_CODE_PAGE=cp99999" },
        ArgCase { "publish_missing_release", "tunelix-publish", { QStringLiteral("--book"), QStringLiteral("1") }, 2,
            nullptr, "--book, --source and --release are needed" },
        // Signing: keys are read and numbers checked before anything is written.
        ArgCase { "publish_sign_key_missing", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--sign-key"),
                QStringLiteral("{folder}none.key") }),
            1, nullptr, "cannot read .*none.key" },
        ArgCase { "publish_sign_key_not_a_key", "tunelix-publish",
            publish({ QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--sign-key"),
                QStringLiteral("{folder}notes.txt") }),
            1, nullptr, "not a PEM private key" },
        ArgCase { "publish_sequence_not_a_number", "tunelix-publish",
            publish(
                { QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--sequence"), QStringLiteral("7a") }),
            2, nullptr, "--sequence takes a whole number" },
        ArgCase { "publish_valid_days_zero", "tunelix-publish",
            publish(
                { QStringLiteral("--book"), QStringLiteral("1"), QStringLiteral("--valid-days"), QStringLiteral("0") }),
            2, nullptr, "--valid-days takes a whole number from 1 to 36500" },
        ArgCase { "publish_make_key_over_a_file", "tunelix-publish",
            { QStringLiteral("--make-key"), QStringLiteral("{folder}local.mdb") }, 1, nullptr,
            "local.mdb exists; a key is never overwritten" },
        ArgCase {
            "publish_help", "tunelix-publish", { QStringLiteral("--help") }, 0, "Usage: .*tunelix-publish", nullptr },
        ArgCase { "publish_version", "tunelix-publish", { QStringLiteral("--version") }, 0,
            VERSION_RE("tunelix-publish"), nullptr },
        // The artwork generator draws into the folder it is given, never into an option's name.
        ArgCase { "artwork_help", "tunelix-artwork", { QStringLiteral("--help") }, 0, "^usage: tunelix-artwork OUTDIR",
            nullptr },
        ArgCase { "artwork_option_is_no_folder", "tunelix-artwork", { QStringLiteral("--out") }, 2, nullptr,
            "^usage: tunelix-artwork OUTDIR" },
        ArgCase { "artwork_two_folders", "tunelix-artwork", { QStringLiteral("{dir}/a"), QStringLiteral("{dir}/b") }, 2,
            nullptr, "^usage: tunelix-artwork OUTDIR" },
        // The two programs read no options, but answer these without a display.
        ArgCase {
            "client_help", "tunelix", { QStringLiteral("--help") }, 0, "^Usage: tunelix\\n(.|\\n)*--version", nullptr },
        ArgCase { "client_short_help", "tunelix", { QStringLiteral("-h") }, 0, "^Usage: tunelix\\n", nullptr },
        ArgCase { "client_version", "tunelix", { QStringLiteral("--version") }, 0, VERSION_RE("tunelix"), nullptr },
        ArgCase { "updater_help", "kelvox", { QStringLiteral("--help") }, 0,
            "^Usage: kelvox\\n(.|\\n)*KELVOX_MANIFEST_URL", nullptr },
        ArgCase { "updater_version", "kelvox", { QStringLiteral("-v") }, 0, VERSION_RE("kelvox"), nullptr },
        // A manifest address the updater will not use is refused, never swapped for the
        // built-in one.
        ArgCase { "updater_file_address", "kelvox", {}, 2, nullptr,
            "KELVOX_MANIFEST_URL must be a full http:// or https:// address, not \"file:///etc/passwd\"", true,
            "KELVOX_MANIFEST_URL=file:///etc/passwd" },
        ArgCase { "updater_ftp_address", "kelvox", {}, 2, nullptr, "not \"ftp://127.0.0.1/ver.xml\"", true,
            "KELVOX_MANIFEST_URL=ftp://127.0.0.1/ver.xml" }),
    [](const ::testing::TestParamInfo<ArgCase> &info) { return std::string(info.param.name); });

} // namespace
