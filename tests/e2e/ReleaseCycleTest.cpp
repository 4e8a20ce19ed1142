// The whole cycle on loopback: publish a release, serve it with nginx as three mirrors,
// let kelvox merge it, let tunelix-get fetch every ringtone; then publish a second book
// and run kelvox again. Once with ADO's XML form, once with the binary form, and once
// switching from binary to XML between the books.
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/TxDataModule.h"
#include "extlib/Md5.h"
#include "publish/Publisher.h"
#include "reliability/ReliabilitySupport.h"
#include "support/Mp3Fixture.h"
#include "support/NginxServer.h"
#include "support/TempProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace tunelix;

namespace {

constexpr int kProcessWaitMs = 180000; // generous: a loaded machine must not fail this

// The catalogue fields the test checks. -99 stands for a null value, so a null fails every
// expected number.
struct Row
{
    int bookId = 0;
    int isNew = 0;
    int fileState = 0;
    QString md5;
    QString fileName;
};

// Probes ids 1 to 100 one by one and keeps those that exist. Rows with larger ids would not be
// seen.
std::map<int, Row> readCatalogue(const QString &path)
{
    std::map<int, Row> rows;
    catalogue::TTxDataModule data(path);
    for (int id = 1; id <= 100; ++id) {
        if (const auto r = data.readRow(id))
            rows[id] = Row { r->bookId.value_or(-99), r->isNew.value_or(-99), r->fileState.value_or(-99), r->md5Code,
                r->fileName };
    }
    return rows;
}

// Stdout and stderr are merged, so output holds both in order. A timeout kills the process and
// returns -1, and so does an abnormal exit.
int run(const QString &program, const QStringList &args, const QProcessEnvironment &env, QString *output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(kProcessWaitMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

using Form = publish::PublishOptions::Form;

// One parameter set: the form of each book's release. The name becomes the instance's test name.
struct FormCase
{
    const char *name;
    Form firstBook;
    Form secondBook;
};

class ReleaseCycle : public ::testing::TestWithParam<FormCase>
{
};

// The first bytes tell the forms apart, whatever the file's name.
bool isBinary(const QString &path)
{
    QFile f(path);
    // Compares the first five bytes to the binary form's leading bytes. A missing, unreadable or
    // shorter file counts as not binary.
    return f.open(QIODevice::ReadOnly) && f.read(5) == QByteArray("\x01\x07TG!", 5);
}

TEST_P(ReleaseCycle, PublishServeUpdateDownloadThenASecondBook)
{
    const FormCase &form = GetParam();
    QTemporaryDir work;
    const QString release = work.filePath(QStringLiteral("release"));
    const QString book1 = work.filePath(QStringLiteral("book1"));
    const QString book2 = work.filePath(QStringLiteral("book2"));
    QDir().mkpath(release);
    QDir().mkpath(book1);
    QDir().mkpath(book2);
    // One ringtone long enough for several segments; Chinese, quoted and plain names.
    test::writeMp3(book1 + QStringLiteral("/晨光.mp3"), 30.0, 440);
    test::writeMp3(book1 + QStringLiteral("/Don't Stop.mp3"), 2.0, 550);
    test::writeMp3(book1 + QStringLiteral("/Echo.mp3"), 1.0, 660);
    test::writeMp3(book2 + QStringLiteral("/Echo.mp3"), 1.5, 700); // a new take: a changed row
    test::writeMp3(book2 + QStringLiteral("/雨夜.mp3"), 1.0, 880);

    // The mirrors share the release folder, and the third is limited to 64k so the long ringtone's
    // segments take time there.
    test::NginxServer nginx(release, { {}, {}, { "64k", "" } });
    nginx.start();
    QStringList mirrors;
    for (int i = 0; i < 3; ++i)
        mirrors << QString::fromStdString(nginx.url(i, "/"));

    test::TempProgramFolder program;
    program.createCatalogue();
    const QString kelvox
        = test::reliability::installProgram(program, QStringLiteral(KELVOX_PATH), QStringLiteral("kelvox"));
    // kelvox is pointed at ver.xml on the first mirror. The same environment is passed to
    // tunelix-get.
    const QProcessEnvironment env
        = test::reliability::kelvoxEnvironment(QString::fromStdString(nginx.url(0, "/ver.xml")));
    const QString database = program.folder().catalogueDatabase();

    publish::PublishOptions options;
    options.sourceFolder = book1;
    options.releaseFolder = release;
    options.book = 1;
    options.mirrors = mirrors;
    // A fixed publish time keeps each run's release the same.
    options.now = QDateTime(QDate(2026, 12, 1), QTime(8, 0, 0));
    options.form = form.firstBook;
    publish::publishRelease(options);
    EXPECT_EQ(isBinary(release + QStringLiteral("/ver.xml")), form.firstBook == Form::Binary);
    EXPECT_EQ(isBinary(release + QStringLiteral("/daily/1.daily")), form.firstBook == Form::Binary);

    // After the first merge there are three rows: all book 1, all new, none downloaded yet.
    ASSERT_EQ(run(kelvox, {}, env), 0);
    auto rows = readCatalogue(database);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto &[id, row] : rows) {
        EXPECT_EQ(row.bookId, 1) << id;
        EXPECT_EQ(row.isNew, 1) << id;
        EXPECT_EQ(row.fileState, 0) << id;
    }

    QString output;
    // --all downloads every row. Afterwards each file in Ring must hash to its row's md5, and each
    // row must be marked 1.
    ASSERT_EQ(run(QStringLiteral(TUNELIX_GET_PATH),
                  { QStringLiteral("--folder"), program.folder().root(), QStringLiteral("--all") }, env, &output),
        0)
        << output.toStdString();
    rows = readCatalogue(database);
    for (const auto &[id, row] : rows) {
        EXPECT_EQ(extlib::FileDirectoryMD5(program.folder().ringFolder() + row.fileName), row.md5) << id;
        EXPECT_EQ(row.fileState, 1) << id;
    }
    EXPECT_TRUE(QDir(program.folder().ringFolder())
                    .entryList({ QStringLiteral("*.map"), QStringLiteral("*.data") }, QDir::Files)
                    .isEmpty());

    // Book 2: Echo.mp3 changes, 雨夜.mp3 is new.
    options.sourceFolder = book2;
    options.book = 2;
    options.now = QDateTime(QDate(2026, 12, 2), QTime(8, 0, 0));
    options.form = form.secondBook;
    const auto second = publish::publishRelease(options);
    EXPECT_EQ(isBinary(release + QStringLiteral("/ver.xml")), form.secondBook == Form::Binary);
    EXPECT_EQ(isBinary(release + QStringLiteral("/daily/2.daily")), form.secondBook == Form::Binary);
    // The publisher must see book 2 as one added file (雨夜.mp3) and one changed file (Echo.mp3).
    ASSERT_EQ(second.added, 1);
    ASSERT_EQ(second.changed, 1);

    ASSERT_EQ(run(kelvox, {}, env), 0);
    const auto after = readCatalogue(database);
    ASSERT_EQ(after.size(), 4u);
    // at() throws if the id it reported is missing from the catalogue.
    const Row &added = after.at(second.firstNewFileId);
    EXPECT_EQ(added.fileName, QStringLiteral("雨夜.mp3"));
    EXPECT_EQ(added.bookId, 2);
    EXPECT_EQ(added.isNew, 1);
    for (const auto &[id, row] : after) {
        if (id == second.firstNewFileId)
            continue;
        EXPECT_EQ(row.bookId, 1) << id;
        // Older rows keep bookId 1 even when changed, and their isNew becomes -1. Only Echo.mp3
        // takes book 2's MD5, while the rest keep the MD5 read after book 1.
        EXPECT_EQ(row.isNew, -1) << id; // new before the newest book came
        if (row.fileName == QStringLiteral("Echo.mp3"))
            EXPECT_EQ(row.md5, extlib::FileDirectoryMD5(book2 + QStringLiteral("/Echo.mp3")));
        else
            EXPECT_EQ(row.md5, rows.at(id).md5);
    }
    // The database must still pass its integrity check after two merges.
    EXPECT_EQ(test::reliability::integrityCheck(database), QStringLiteral("ok"));
}

// Three form cases: XML throughout, binary throughout, and binary for book 1 then XML for book 2.
INSTANTIATE_TEST_SUITE_P(Forms, ReleaseCycle,
    ::testing::Values(FormCase { "xml", Form::Xml, Form::Xml }, FormCase { "binary", Form::Binary, Form::Binary },
        FormCase { "binary_then_xml", Form::Binary, Form::Xml }),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
