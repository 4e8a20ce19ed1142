/*
 * Helpers for the reliability tests: repeatable test content and catalogue rows, direct reads of a
 * catalogue SQLite file, installing a built program with its skin into a temporary folder, one
 * shared seeded random generator, and starting a process in order to kill it mid-run. The two
 * database readers each open a uniquely named connection through withConnection, which closes the
 * connection and removes it from Qt's registry when the call ends, so repeated calls do not pile
 * up connections. Every random choice draws from the generator rng returns, whose seed is printed
 * on first use.
 */
#include "reliability/ReliabilitySupport.h"

#include "extlib/LinkCodec.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/UpdateFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace tunelix::test::reliability {

QByteArray patternBytes(int size, int seed)
{
    // Uninitialized is enough because the loop writes every byte.
    QByteArray b(size, Qt::Uninitialized);
    // The multiplier is odd, so it is invertible modulo 2^32 and distinct 32-bit seeds give
    // distinct start states.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte of each state, since in a multiply-add step modulo 2^32 the high bits
        // cycle far more slowly than the low ones.
        b[i] = char(x >> 24);
    }
    return b;
}

std::vector<catalogue::CatalogueRow> bookRows(
    qint32 firstId, int count, const QString &prefix, int book, const QString &lastDateTime)
{
    std::vector<catalogue::CatalogueRow> rows;
    // A negative count reserves nothing and the loop runs zero times, giving an empty vector.
    rows.reserve(std::size_t(std::max(count, 0)));
    for (qint32 id = firstId; id < firstId + count; ++id) {
        // For example, prefix "Song", firstId 10 and count 3 give FileIDs 10, 11 and 12, named
        // "Song 10.mp3" to "Song 12.mp3".
        catalogue::CatalogueRow row = sampleRow(id, QStringLiteral("%1 %2.mp3").arg(prefix).arg(id));
        row.bookId = book;
        row.lastDateTime = lastDateTime;
        rows.push_back(std::move(row));
    }
    return rows;
}

catalogue::CatalogueRow linkedRow(
    qint32 fileId, const QString &fileName, const QByteArray &content, const std::vector<std::string> &urls)
{
    catalogue::CatalogueRow r = sampleRow(fileId, fileName);
    // Size and checksum are taken from content, so the row describes exactly these bytes.
    r.fileSize = qint32(content.size());
    r.md5Code = md5Hex(content);
    // Every link slot is emptied first, so slots beyond the given URLs end up empty whatever the
    // sample row held.
    for (auto &link : r.webLinks)
        link.clear();
    // URLs beyond the row's number of link slots are dropped; each kept one is encoded with a key
    // derived from fileId.
    for (std::size_t i = 0; i < urls.size() && i < r.webLinks.size(); ++i)
        r.webLinks[i]
            = QString::fromLatin1(extlib::encodeLink(QByteArray::fromStdString(urls[i]), extlib::linkKey(fileId)));
    return r;
}

namespace {

// A connection of its own, removed when the scope ends.
template <typename F> auto withConnection(const QString &path, F &&body)
{
    // Qt finds connections by name, so a fresh UUID keeps concurrent or nested calls from sharing
    // one.
    const QString name = QStringLiteral("reliability-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Declared before db so it is destroyed after it: removeDatabase runs once no handle to the
    // connection is left, even when body throws.
    struct Remover
    {
        QString name;
        ~Remover() { QSqlDatabase::removeDatabase(name); }
    } remover { name };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Waits up to 30 s on another process's lock instead of failing at once as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    auto result = body(db);
    db.close();
    return result;
}

} // namespace

QString integrityCheck(const QString &databasePath)
{
    // Checked first because opening a missing path would make SQLite create an empty database,
    // which would then pass the check.
    if (!QFile::exists(databasePath))
        return QStringLiteral("no file");
    return withConnection(databasePath, [](QSqlDatabase &db) -> QString {
        if (!db.open())
            return QStringLiteral("cannot open: ") + db.lastError().text();
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
            return QStringLiteral("check failed: ") + q.lastError().text();
        QStringList lines;
        // Keeps at most five lines; a healthy file gives the single line "ok".
        while (q.next() && lines.size() < 5)
            lines << q.value(0).toString();
        return lines.join(QLatin1Char('\n'));
    });
}

qint64 rowCount(const QString &databasePath, qint64 maxFileId)
{
    return withConnection(databasePath, [maxFileId](QSqlDatabase &db) -> qint64 {
        if (!db.open())
            return -1;
        QSqlQuery q(db);
        // A negative maxFileId counts every row; otherwise the bound is a parameter, so 100 counts
        // FileIDs up to and including 100.
        if (!q.prepare(maxFileId < 0 ? QStringLiteral("select count(*) from RngFileInfo")
                                     : QStringLiteral("select count(*) from RngFileInfo where FileID <= ?")))
            return -1;
        if (maxFileId >= 0)
            q.addBindValue(maxFileId);
        // Failing to open, prepare, run or read all give -1, which no real count can be.
        if (!q.exec() || !q.next())
            return -1;
        return q.value(0).toLongLong();
    });
}

QString installProgram(const TempProgramFolder &folder, const QString &builtPath, const QString &name)
{
    const QString target = folder.path(name);
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(builtPath, target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDirIterator it(QStringLiteral(TUNELIX_SKIN_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Each skin file keeps its path relative to the skin folder, under "skin/":
        // TUNELIX_SKIN_DIR/a/b.png becomes skin/a/b.png in the program folder.
        const QString copy
            = folder.path(QStringLiteral("skin/") + QDir(QStringLiteral(TUNELIX_SKIN_DIR)).relativeFilePath(source));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        // Any failed copy returns an empty string; files already copied stay.
        if (!QFile::copy(source, copy))
            return QString();
    }
    return target;
}

int envInt(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    // Unset or empty gives the fallback; other text goes through atoi, so "abc" gives 0, not the
    // fallback.
    if (!text || !*text)
        return fallback;
    return std::atoi(text);
}

std::mt19937 &rng()
{
    // Built once, on the first call, even when several threads call at once; later calls share it.
    static std::mt19937 generator = [] {
        const int fromEnv = envInt("RELIABILITY_SEED", 0);
        // RELIABILITY_SEED=0 counts as unset; the clock seed is masked to 31 bits so the printed
        // value fits an int and envInt can read it back.
        const unsigned seed = fromEnv ? unsigned(fromEnv) : unsigned(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff);
        std::printf("reliability seed: RELIABILITY_SEED=%u\n", seed);
        return std::mt19937(seed);
    }();
    return generator;
}

// Both ends inclusive; each draw moves the shared generator, so results depend on every earlier
// draw.
int randomBetween(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng()); }

bool runAndKill(QProcess &process, const QString &program, const QStringList &arguments, int delayMs)
{
    process.start(program, arguments);
    if (!process.waitForStarted(tunelix::test::kPatienceMs))
        return false;
    // Ending within delayMs leaves nothing to kill, so false.
    if (process.waitForFinished(delayMs))
        return false;
    ::kill(pid_t(process.processId()), SIGKILL);
    // Waits for the killed process so QProcess sees it finished before the caller reuses it.
    process.waitForFinished(tunelix::test::kPatienceMs);
    return true;
}

QProcessEnvironment kelvoxEnvironment(const QString &manifestUrl)
{
    // Starts from this process's environment so PATH and the rest still reach the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVOX_MANIFEST_URL"), manifestUrl);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace tunelix::test::reliability
