#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace tunelix::catalogue {

// One open connection to the catalogue file (SQLite under its old name local.mdb).
// The file must exist and hold RngFileInfo with the columns the programs bind;
// anything else throws CatalogueError and writes nothing into the file.
// WAL and a busy time-out let the client and the updater use the file at once.
// A connection belongs to the thread that opened it.
class CatalogueDatabase
{
public:
    // `requiredColumns` are checked case-insensitively; empty checks only the table.
    CatalogueDatabase(const QString &path, const QStringList &requiredColumns);
    ~CatalogueDatabase();

    CatalogueDatabase(const CatalogueDatabase &) = delete;
    CatalogueDatabase &operator=(const CatalogueDatabase &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_connectionName, false); }
    QString path() const { return m_path; }

    // Every column the client reads (its view's rows and its look-ups of a row by
    // FileID), in the table's order: a catalogue without one of them is refused at open.
    static const QStringList &clientColumns();
    // Every column of RngFileInfo, in the table's order.
    static const QStringList &allColumns();

    // Writes a new, empty catalogue (tools, tests, the install step): built beside
    // `path` under a temporary name and renamed into place only when whole, so a failure
    // or a kill midway leaves no file at `path`. Throws when the file exists already or
    // cannot be written.
    static void create(const QString &path);

    // Gives an older catalogue the indexes schema.sql makes (RngFileInfo_MD5Prefix,
    // RngFileInfo_BookID, RngFileInfo_IsNew) and drops the full-text RngFileInfo_MD5Code
    // the prefix index replaces, in one transaction: rows are never touched, and a
    // program killed part-way leaves the file as it was. Reads only when nothing is
    // missing. For the writer (the updater), which may hold the file for seconds;
    // throws CatalogueError.
    void upgradeIndexes();

    // The completion statement: FileState := 1 for every row whose MD5Code is the
    // bound text (bound twice, as both parameters). It compares the indexed prefix first, so that it finds
    // its rows through RngFileInfo_MD5Prefix (or, in a file not yet upgraded, through
    // RngFileInfo_MD5Code); the whole text decides.
    static QString markDownloadedStatement();

private:
    QString m_path;
    QString m_connectionName;
};

// Rolls back unless committed; every step's result is checked.
class TransactionGuard
{
public:
    // Deferred: the write lock is taken by the first write. Immediate: it is taken at
    // once (waiting up to the busy time-out), for a transaction that reads before it
    // writes: a deferred one would fail outright if another connection wrote between its
    // first read and its first write.
    enum class Lock { Deferred, Immediate };

    explicit TransactionGuard(QSqlDatabase db, Lock lock = Lock::Deferred);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

} // namespace tunelix::catalogue
