#include "catalogue/CatalogueDatabase.h"

#include "catalogue/CatalogueColumns.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueSchema.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

namespace tunelix::catalogue {

namespace {

QAtomicInt connectionCounter;

constexpr int kBusyTimeoutMs = 15000;

QString nextConnectionName() { return QStringLiteral("catalogue-%1").arg(connectionCounter.fetchAndAddRelaxed(1)); }

void exec(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw CatalogueError(query.lastError().text());
}

} // namespace

const QStringList &CatalogueDatabase::clientColumns()
{
    static const QStringList columns = columnNames([](const CatalogueColumn &c) { return c.inView; });
    return columns;
}

const QStringList &CatalogueDatabase::allColumns()
{
    static const QStringList columns = columnNames([](const CatalogueColumn &) { return true; });
    return columns;
}

CatalogueDatabase::CatalogueDatabase(const QString &path, const QStringList &requiredColumns)
    : m_path(path)
    , m_connectionName(nextConnectionName())
{
    // SQLite would create a missing file; the programs expect the shipped one.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw CatalogueError(QStringLiteral("Could not find file '%1'.").arg(path));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            const QString message = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw CatalogueError(message);
        }
    }

    try {
        QSqlQuery query(db());
        // Reading the table's columns touches nothing; only a valid catalogue gets WAL.
        exec(query, QStringLiteral("PRAGMA table_info(RngFileInfo)"));
        QSet<QString> present;
        while (query.next())
            present.insert(query.value(1).toString().toLower());
        if (present.isEmpty())
            throw CatalogueError(QStringLiteral("The table 'RngFileInfo' was not found in '%1'.").arg(path));
        for (const QString &column : requiredColumns) {
            if (!present.contains(column.toLower()))
                throw CatalogueError(QStringLiteral("Field '%1' not found.").arg(column));
        }
        exec(query, QStringLiteral("PRAGMA journal_mode"));
        if (query.next() && query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            exec(query, QStringLiteral("PRAGMA journal_mode=WAL"));
    } catch (...) {
        db().close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

CatalogueDatabase::~CatalogueDatabase()
{
    {
        QSqlDatabase database = db();
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void CatalogueDatabase::create(const QString &path)
{
    if (QFileInfo::exists(path))
        throw CatalogueError(QStringLiteral("'%1' exists already.").arg(path));
    // Built under a name of its own beside the target and renamed into place only when
    // whole: a failure (a full disk) or a kill midway never leaves a catalogue that
    // lacks part of its schema at the name the programs open.
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX.tmp"));
    temporary.setAutoRemove(false); // removed below unless renamed, also when SQLite made it
    if (!temporary.open())
        throw CatalogueError(QStringLiteral("'%1' cannot be written: %2").arg(path, temporary.errorString()));
    const QString built = temporary.fileName();
    temporary.close();
    auto removeBuilt = qScopeGuard([&built] {
        // With the journal or WAL SQLite may have left beside it after a failed write.
        for (const QString &suffix :
            { QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(built + suffix);
    });
    const QString name = nextConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(built);
        if (!db.open()) {
            const QString message = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw CatalogueError(message);
        }
        QString failure;
        {
            QSqlQuery query(db);
            const QStringList statements = schemaSql().split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString &statement : statements) {
                QString sql;
                for (const QString &line : statement.split(QLatin1Char('\n'))) {
                    const QString code = line.section(QStringLiteral("--"), 0, 0).trimmed();
                    if (!code.isEmpty())
                        sql += code + QLatin1Char(' ');
                }
                if (sql.trimmed().isEmpty())
                    continue;
                if (!query.exec(sql)) {
                    failure = query.lastError().text();
                    break;
                }
            }
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        if (!failure.isEmpty())
            throw CatalogueError(failure);
    }
    // Closed: the last connection has folded its WAL into the file and removed it.
    // QFile::rename never replaces a file that appeared at the target meanwhile.
    QFile file(built);
    if (!file.rename(path))
        throw CatalogueError(QStringLiteral("'%1' cannot be put in place: %2").arg(path, file.errorString()));
    removeBuilt.dismiss();
}

namespace {

// The indexes a catalogue has when it is up to date, as schema.sql makes them.
struct IndexDefinition
{
    const char *name;
    const char *sql;
};

// The completion statement's look-up: 8 characters of a 32-character checksum text
// single out a row among millions, and the index is about a third of one over the whole
// text. Its keys are random, so every row the merge writes touches a page of it: small
// enough, it stays in the merge's page cache instead of being read and written again
// for every few rows. Only SQLite's own functions, so that any tool can write the file.
constexpr IndexDefinition kIndexes[] = {
    { "RngFileInfo_MD5Prefix",
        "create index if not exists RngFileInfo_MD5Prefix on RngFileInfo (substr(MD5Code, 1, 8))" },
    { "RngFileInfo_BookID", "create index if not exists RngFileInfo_BookID on RngFileInfo (BookID)" },
    { "RngFileInfo_IsNew", "create index if not exists RngFileInfo_IsNew on RngFileInfo (IsNew)" },
};
constexpr const char *kReplacedIndex = "RngFileInfo_MD5Code";

} // namespace

QString CatalogueDatabase::markDownloadedStatement()
{
    return QStringLiteral(
        "update RngFileInfo set FileState=1 where substr(MD5Code, 1, 8)=substr(?, 1, 8) and MD5Code=?");
}

void CatalogueDatabase::upgradeIndexes()
{
    const auto needsWork = [this] {
        QSqlQuery query(db());
        exec(query,
            QStringLiteral(
                "select name from sqlite_master where type='index' and tbl_name='RngFileInfo' collate nocase"));
        QSet<QString> present;
        while (query.next())
            present.insert(query.value(0).toString());
        if (present.contains(QLatin1String(kReplacedIndex)))
            return true;
        for (const IndexDefinition &index : kIndexes) {
            if (!present.contains(QLatin1String(index.name)))
                return true;
        }
        return false;
    };
    if (!needsWork())
        return;
    TransactionGuard transaction(db(), TransactionGuard::Lock::Immediate);
    QSqlQuery query(db());
    for (const IndexDefinition &index : kIndexes)
        exec(query, QString::fromLatin1(index.sql));
    exec(query, QStringLiteral("drop index if exists %1").arg(QLatin1String(kReplacedIndex)));
    transaction.commit();
}

TransactionGuard::TransactionGuard(QSqlDatabase db, Lock lock)
    : m_db(std::move(db))
{
    if (lock == Lock::Immediate) {
        QSqlQuery begin(m_db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw CatalogueError(begin.lastError().text());
    } else if (!m_db.transaction()) {
        throw CatalogueError(m_db.lastError().text());
    }
    m_open = true;
}

TransactionGuard::~TransactionGuard()
{
    if (m_open)
        m_db.rollback();
}

void TransactionGuard::commit()
{
    if (!m_open)
        return;
    if (!m_db.commit())
        throw CatalogueError(m_db.lastError().text());
    m_open = false;
}

} // namespace tunelix::catalogue
