/*
 * Owns the catalogue connection, opened on first use, and the client view m_qry1 that reads
 * through it. openView and refreshKeepingPosition reopen the view in FileID DESC order and first
 * record SQLite's data_version, so changedElsewhere can report commits made by other connections.
 * Downloads are marked by md5 either blocking or without waiting; a mark refused with BUSY or
 * LOCKED is queued, and a timer retries it, emitting rowsMarked once it goes through.
 */
#include "catalogue/TxDataModule.h"

#include "catalogue/CatalogueColumns.h"
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/SqliteStatement.h"
#include "platform/Logging.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>

namespace tunelix::catalogue {

namespace {

void execPrepared(QSqlQuery &query)
{
    if (!query.exec())
        throw CatalogueError(query.lastError().text());
}

} // namespace

CatalogueRow readCatalogueRow(const QSqlQuery &query)
{
    const QSqlRecord rec = query.record();
    // Each column is found by name in the result, so the select's column order does not matter.
    return rowFromValues([&](const CatalogueColumn &column) { return query.value(rec.indexOf(column.name)); });
}

TTxDataModule::TTxDataModule(QString databasePath, QObject *parent)
    : QObject(parent)
    , m_databasePath(std::move(databasePath))
    , m_qry1([this] { return connection(); })
{
    m_qry1.setCommandText(QStringLiteral("select * from RngFileInfo where 1=1"));
}

TTxDataModule::~TTxDataModule() { m_qry1.close(); }

// The surrounding spaces let appended " and ..." conditions join cleanly.
QString TTxDataModule::allRowsStatement() { return QStringLiteral(" select * from RngFileInfo where 1=1 "); }

QString TTxDataModule::newRowsStatement() { return allRowsStatement() + QStringLiteral(" and Isnew=1"); }

QString TTxDataModule::viewOrder() { return QStringLiteral(" FileID DESC"); }

QSqlDatabase TTxDataModule::connection()
{
    // The connection opens with the first query; a failure is retried by the next one.
    if (!m_con1)
        m_con1 = std::make_unique<CatalogueDatabase>(m_databasePath, CatalogueDatabase::clientColumns());
    return m_con1->db();
}

// SQLite changes data_version when another connection commits to the file, not for this
// connection's own commits.
qint64 TTxDataModule::dataVersion()
{
    QSqlQuery query(connection());
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        throw CatalogueError(query.lastError().text());
    return query.value(0).toLongLong();
}

void TTxDataModule::noteDataVersion()
{
    // Taken before the view reads: a commit while it reads is seen by the next check.
    m_seenVersion = dataVersion();
}

// Returns false before the connection exists and on the first reading; each call records the new
// value, so one commit is reported once.
bool TTxDataModule::changedElsewhere()
{
    if (!m_con1)
        return false;
    const qint64 now = dataVersion();
    const bool changed = m_seenVersion && *m_seenVersion != now;
    m_seenVersion = now;
    return changed;
}

void TTxDataModule::openView(const QString &statement)
{
    // Closed before the statement changes. setSort after open() resets the view once more in
    // FileID DESC order.
    m_qry1.close();
    m_qry1.setCommandText(statement);
    noteDataVersion();
    m_qry1.open();
    m_qry1.setSort(viewOrder());
}

void TTxDataModule::refreshKeepingPosition()
{
    // recNo is 0 when nothing was current, which the clamp turns into 1; a position past a
    // shrunken view moves to its last row.
    const int recNo = m_qry1.recNo();
    m_qry1.close();
    noteDataVersion();
    m_qry1.open();
    m_qry1.setSort(viewOrder());
    if (m_qry1.recordCount() > 0)
        m_qry1.setRecNo(std::clamp(recNo, 1, m_qry1.recordCount()));
}

// Reads up to `limit` rows of the view's statement at or below fileId, newest first, then applies
// the name filter in memory, so fewer than `limit` rows can come back.
std::vector<CatalogueRow> TTxDataModule::rowsAtOrBelow(qint32 fileId, int limit)
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    query.prepare(m_qry1.commandText() + QStringLiteral(" and FileID<=? order by FileID desc limit ?"));
    query.addBindValue(fileId);
    query.addBindValue(limit);
    execPrepared(query);
    std::vector<CatalogueRow> rows;
    while (query.next()) {
        CatalogueRow row = readCatalogueRow(query);
        if (m_qry1.passesFilter(row.fileName))
            rows.push_back(std::move(row));
    }
    return rows;
}

int TTxDataModule::markDownloaded(const QString &md5Code)
{
    QSqlQuery query(connection());
    query.prepare(CatalogueDatabase::markDownloadedStatement());
    // The statement takes the md5 twice; both placeholders get the same value.
    query.addBindValue(md5Code);
    query.addBindValue(md5Code);
    execPrepared(query);
    return query.numRowsAffected();
}

// Sets the busy timeout to 0 for this one attempt, so a lock held elsewhere fails at once instead
// of blocking. The guard restores the previous timeout on every exit, including throws.
std::optional<int> TTxDataModule::markDownloadedWithoutWaiting(const QString &md5Code)
{
    sqlite3 *handle = sqliteHandle(connection());
    int busyMs = 0;
    {
        SqliteStatement busy(handle, "PRAGMA busy_timeout");
        busyMs = busy.step() ? int(busy.columnInt(0)) : 0;
    }
    sqlite3_busy_timeout(handle, 0);
    struct RestoreBusyTimeout
    {
        sqlite3 *handle;
        int ms;
        ~RestoreBusyTimeout() { sqlite3_busy_timeout(handle, ms); }
    } restore { handle, busyMs };

    QSqlQuery query(connection());
    query.prepare(CatalogueDatabase::markDownloadedStatement());
    query.addBindValue(md5Code);
    query.addBindValue(md5Code);
    if (query.exec())
        return query.numRowsAffected();
    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT (517)
    // masks to SQLITE_BUSY (5).
    const int code = query.lastError().nativeErrorCode().toInt() & 0xff; // the primary result code
    if (code != SQLITE_BUSY && code != SQLITE_LOCKED)
        throw CatalogueError(query.lastError().text());
    // The same md5 is queued only once; start() restarts the retry interval.
    if (!m_pendingMarks.contains(md5Code))
        m_pendingMarks << md5Code;
    if (!m_markRetry) {
        m_markRetry = new QTimer(this);
        m_markRetry->setInterval(kMarkRetryMs);
        connect(m_markRetry, &QTimer::timeout, this, &TTxDataModule::retryMarks);
    }
    m_markRetry->start();
    return std::nullopt;
}

void TTxDataModule::retryMarks()
{
    // Works the queue front to back and stops at the first mark still locked, keeping order; the
    // timer stops only once the queue is empty.
    while (!m_pendingMarks.isEmpty()) {
        const QString md5 = m_pendingMarks.first();
        std::optional<int> rows;
        try {
            rows = markDownloadedWithoutWaiting(md5);
        } catch (...) {
            logDroppedError(lcCatalogue(), "the completion statement");
            rows = 0; // not tried again: the failure is not the other program's lock
        }
        if (!rows)
            return; // still held; the timer runs on
        m_pendingMarks.removeAll(md5);
        emit rowsMarked(md5, *rows);
    }
    m_markRetry->stop();
}

std::optional<CatalogueRow> TTxDataModule::readRow(qint32 fileId)
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from RngFileInfo where FileID=?"));
    query.addBindValue(fileId);
    execPrepared(query);
    // nullopt when no row has that FileID.
    if (!query.next())
        return std::nullopt;
    return readCatalogueRow(query);
}

} // namespace tunelix::catalogue
