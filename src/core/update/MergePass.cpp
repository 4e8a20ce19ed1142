#include "update/MergePass.h"

#include "catalogue/CatalogueColumns.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/SqliteStatement.h"
#include "platform/TerminalText.h"
#include "rowset/DateTimeText.h"
#include "rowset/RowsetReadAhead.h"
#include "update/FilePass.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>

namespace tunelix::update {

using catalogue::CatalogueError;
using catalogue::sqliteHandle;
using catalogue::SqliteStatement;

namespace {

const QString kZeroDate = QStringLiteral("18991230000000");

// The merge's page cache. Every row it writes touches a random page of the checksum
// index (RngFileInfo_MD5Prefix, about 20 MB at a million rows): a cache that holds it
// writes each of its pages once per file instead of once every few rows. Bounded, so
// that the merge's memory stays the same for any catalogue.
constexpr int kCacheKiB = 32768;

// The integer a daily value's text names, for a column the database keeps as a number;
// null for an empty text. Throws for a text that is no integer.
QVariant integerValue(const QString &text, const QString &column)
{
    if (text.isEmpty())
        return QVariant(QMetaType(QMetaType::LongLong));
    bool ok = false;
    const QLocale c = QLocale::c();
    const qlonglong v = c.toLongLong(text, &ok);
    if (ok)
        return v;
    const double d = c.toDouble(text, &ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18)
        return static_cast<qlonglong>(d);
    throw CatalogueError(QStringLiteral("'%1' is not a valid integer value for %2.").arg(text, column));
}

// A daily LastDateTime, read once per row: empty, a date and time, or a text that is
// neither (which compares as itself and cannot be stored).
struct DailyTime
{
    bool empty = true;
    QString text; // kept for a text that is no date and time
    std::optional<rowset::NaiveDateTime> value;

    static DailyTime fromText(const QString &text)
    {
        return { text.isEmpty(), text, text.isEmpty() ? std::nullopt : rowset::parseDateTimeText(text) };
    }
    // A typed value is taken as it is, without a round trip through its text.
    static DailyTime fromValue(const QVariant &value, rowset::ColumnType type)
    {
        if (type != rowset::ColumnType::DateTime || !value.isValid())
            return fromText(rowset::valueText(value, type));
        const QDateTime dt = value.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        return { false, QString(),
            rowset::NaiveDateTime { d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() } };
    }
    bool isEmpty() const { return empty; }
    QString compareForm() const
    {
        if (isEmpty())
            return kZeroDate;
        return value ? value->compactText() : text;
    }
    QString storedForm() const
    {
        if (isEmpty())
            return {};
        if (!value)
            throw CatalogueError(QStringLiteral("'%1' is not a valid date and time.").arg(text));
        return value->isoText();
    }
};

MergeAction decide(const DailyTime &daily, const std::optional<QString> &catalogueLastDateTime)
{
    if (!catalogueLastDateTime)
        return MergeAction::Append;
    if (daily.isEmpty())
        return MergeAction::Overwrite;
    return daily.compareForm() == DailyTime::fromText(*catalogueLastDateTime).compareForm() ? MergeAction::Keep
                                                                                            : MergeAction::Overwrite;
}

void exec(QSqlQuery &q)
{
    if (!q.exec())
        throw CatalogueError(q.lastError().text());
}

void prepare(QSqlQuery &q, const QString &sql)
{
    if (!q.prepare(sql))
        throw CatalogueError(q.lastError().text());
}

} // namespace

QString compareForm(const QString &dateTime) { return DailyTime::fromText(dateTime).compareForm(); }

QString storedDateTime(const QString &dailyText) { return DailyTime::fromText(dailyText).storedForm(); }

MergeAction mergeAction(const QString &dailyLastDateTime, const std::optional<QString> &catalogueLastDateTime)
{
    return decide(DailyTime::fromText(dailyLastDateTime), catalogueLastDateTime);
}

namespace {

using catalogue::CatalogueColumn;
using catalogue::DailyUse;

// What the merge binds: a daily file's columns, the book and the new flag.
QStringList mergedColumns()
{
    QStringList columns;
    for (const CatalogueColumn *column : catalogue::dailyColumns())
        columns << QString(column->name);
    return columns << QStringLiteral("BookID") << QStringLiteral("IsNew");
}

// A new row: every column of a daily file, in its order, then the book.
QByteArray appendStatement()
{
    QStringList names;
    for (const CatalogueColumn *column : catalogue::dailyColumns())
        names << QString(column->name);
    names << QStringLiteral("BookID");
    return QStringLiteral("insert into RngFileInfo (%1) values (%2)")
        .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')))
        .toUtf8();
}

// An overwritten row: the columns a daily file overwrites, in its order, then the key.
QByteArray overwriteStatement()
{
    QStringList assignments;
    for (const CatalogueColumn *column : catalogue::dailyColumns()) {
        if (column->daily == DailyUse::Merged)
            assignments << QString(column->name) + QStringLiteral("=?");
    }
    return (QStringLiteral(" update RngFileInfo  set ") + assignments.join(QStringLiteral(", "))
        + QStringLiteral("  where FileID=?"))
        .toUtf8();
}

} // namespace

struct CatalogueMerger::Statements
{
    explicit Statements(const QSqlDatabase &db)
        : maxBook(db)
        , clearFlags(db)
        , setFlags(db)
        , lookup(sqliteHandle(db), " select FileID,LastDateTime from RngFileInfo  where FileID= ?")
        , append(sqliteHandle(db), appendStatement().constData())
        , overwrite(sqliteHandle(db), overwriteStatement().constData())
    {
        maxBook.setForwardOnly(true);
        prepare(maxBook, QStringLiteral(" select max(BookID) as MaxBookID from RngFileInfo "));
        // The rows of the highest book are not cleared only to be set again (the same
        // book merged again): both statements leave what the plain pair leaves.
        prepare(clearFlags, QStringLiteral(" update RngFileInfo  set isnew=-1  where isnew=1 and bookid is not ?"));
        prepare(setFlags, QStringLiteral(" update RngFileInfo  set isnew=1  where bookid=? and isnew is not 1"));
    }
    QSqlQuery maxBook, clearFlags, setFlags;
    // The per-row statements, on the connection's SQLite handle.
    SqliteStatement lookup, append, overwrite;
};

CatalogueMerger::CatalogueMerger(const QString &databasePath)
    : m_db(databasePath, mergedColumns())
{
    // The log is copied into the database once, at the end (checkpoint()), not after
    // each file and again after the flags: that copy costs as much as the writes.
    QSqlQuery pragma(m_db.db());
    const QString cache = QStringLiteral("PRAGMA cache_size = -%1").arg(kCacheKiB);
    for (const QString &sql : { cache, QStringLiteral("PRAGMA wal_autocheckpoint = 0") }) {
        if (!pragma.exec(sql))
            throw CatalogueError(pragma.lastError().text());
        pragma.finish();
    }
    m_db.upgradeIndexes();
    m_st = std::make_unique<Statements>(m_db.db());
}

CatalogueMerger::~CatalogueMerger()
{
    m_st.reset(); // the statements go before the connection they run on
}

int CatalogueMerger::highestBook()
{
    QSqlQuery &q = m_st->maxBook;
    exec(q);
    int book = 0;
    if (q.next() && !q.value(0).isNull()) {
        bool ok = false;
        book = q.value(0).toInt(&ok);
        if (!ok)
            throw CatalogueError(QStringLiteral("'%1' is not a valid book number.").arg(q.value(0).toString()));
    }
    q.finish();
    return book;
}

namespace {

// Readies a statement for its next use however the current one ends.
struct ResetOnExit
{
    SqliteStatement &statement;
    ~ResetOnExit() { statement.reset(); }
};

} // namespace

// Writes the rows of one daily file as the reader delivers them. After a row fails,
// the rest of the file is only read (so that a file broken further on still counts as
// unreadable), and the failure is kept for the caller.
class CatalogueMerger::DailyWriter final : public rowset::RowsetSink
{
public:
    DailyWriter(Statements &statements, int book, const std::atomic<bool> *cancel,
        const std::function<void(qint64 rows)> &rowsRead)
        : m_st(statements)
        , m_book(book)
        , m_cancel(cancel)
        , m_rowsRead(rowsRead)
        , m_daily(catalogue::dailyColumns())
        , m_fileName(&catalogue::catalogueColumn(QLatin1StringView("FileName")))
    {
        for (std::size_t i = 0; i < m_daily.size(); ++i) {
            if (m_daily[i]->daily == DailyUse::Key)
                m_keyAt = i;
            if (m_daily[i]->kind == catalogue::ColumnKind::DateTime)
                m_timeAt = i;
        }
    }

    void columns(const std::vector<rowset::Column> &columns) override
    {
        m_col.resize(m_daily.size());
        m_type.resize(m_daily.size());
        for (std::size_t i = 0; i < m_daily.size(); ++i) {
            m_col[i] = rowset::requireColumn(columns, QString(m_daily[i]->name));
            m_type[i] = columns[size_t(m_col[i])].type;
        }
    }

    void row(const rowset::Row &values) override
    {
        ++m_rows;
        if (m_rowsRead && m_rows % kProgressRows == 0)
            m_rowsRead(m_rows);
        if (m_failure)
            return;
        if (m_cancel && m_cancel->load())
            throw UpdateCancelled();
        try {
            write(values);
        } catch (...) {
            m_failure = std::current_exception();
        }
    }

    qint64 rows() const { return m_rows; }
    std::exception_ptr failure() const { return m_failure; }
    void addCounts(MergeStats &stats) const
    {
        stats.appended += m_counts.appended;
        stats.overwritten += m_counts.overwritten;
        stats.kept += m_counts.kept;
    }

private:
    QString text(const rowset::Row &values, std::size_t which) const
    {
        return rowset::valueText(values[size_t(m_col[which])], m_type[which]);
    }

    // Typed integer columns are taken as they are; text columns are read as numbers.
    // The catalogue keeps these as 32-bit integers; a value beyond them is refused.
    QVariant number(const rowset::Row &values, std::size_t which) const
    {
        // The name as a QString only where a message needs it: this runs for every value.
        const QLatin1StringView name = m_daily[which]->name;
        const QVariant &value = values[size_t(m_col[which])];
        const QVariant v = m_type[which] == rowset::ColumnType::Int
            ? (value.isValid() ? value : QVariant(QMetaType(QMetaType::LongLong)))
            : integerValue(text(values, which), QString(name));
        if (v.typeId() == QMetaType::ULongLong) // an unsigned 64-bit value above 2^63-1
            throw CatalogueError(
                QStringLiteral("'%1' is out of range for %2.").arg(v.toULongLong()).arg(QString(name)));
        if (!v.isNull()) {
            const qlonglong x = v.toLongLong();
            if (x < std::numeric_limits<qint32>::min() || x > std::numeric_limits<qint32>::max())
                throw CatalogueError(QStringLiteral("'%1' is out of range for %2.").arg(x).arg(QString(name)));
        }
        return v;
    }

    // A text longer than its catalogue column is refused like any other bad value:
    // stored, it would cost every later view of the catalogue its memory.
    QString checkedText(const rowset::Row &values, std::size_t which) const
    {
        const CatalogueColumn &column = *m_daily[which];
        const QString value = text(values, which);
        // A name that would rewrite a terminal's lines in every message about it.
        if (&column == m_fileName && hasControlCharacter(value))
            throw CatalogueError(
                QStringLiteral("A FileName with a control character (%1) is refused.").arg(escapedForTerminal(value)));
        if (column.maxChars > 0 && value.size() > column.maxChars)
            throw CatalogueError(QStringLiteral("A %1 of %2 characters is longer than the %3 the catalogue holds.")
                                     .arg(QString(column.name))
                                     .arg(value.size())
                                     .arg(column.maxChars));
        return value;
    }

    // The daily file's columns that `write` takes, each by its kind, from parameter
    // `first` on; returns the next parameter.
    int bindColumns(SqliteStatement &q, int first, const rowset::Row &values, const DailyTime &dailyTime,
        bool (*write)(const CatalogueColumn &)) const
    {
        int at = first;
        for (std::size_t i = 0; i < m_daily.size(); ++i) {
            const CatalogueColumn &column = *m_daily[i];
            if (!write(column))
                continue;
            switch (column.kind) {
            case catalogue::ColumnKind::Integer:
                q.bind(at, number(values, i));
                break;
            case catalogue::ColumnKind::Text:
                q.bindText(at, checkedText(values, i));
                break;
            case catalogue::ColumnKind::DateTime:
                // The daily time as the catalogue stores it; an empty one as NULL.
                if (const QString when = dailyTime.storedForm(); when.isEmpty())
                    q.bindNull(at);
                else
                    q.bindText(at, when);
                break;
            }
            ++at;
        }
        return at;
    }

    void write(const rowset::Row &values)
    {
        const QVariant fileId = number(values, m_keyAt);
        if (fileId.isNull())
            throw CatalogueError(QStringLiteral("A daily row has no FileID."));
        const DailyTime dailyTime = DailyTime::fromValue(values[size_t(m_col[m_timeAt])], m_type[m_timeAt]);

        std::optional<QString> stored;
        {
            SqliteStatement &lookup = m_st.lookup;
            ResetOnExit done { lookup };
            lookup.bind(0, fileId);
            if (lookup.step())
                stored = lookup.columnText(1);
        }

        switch (decide(dailyTime, stored)) {
        case MergeAction::Append: {
            SqliteStatement &q = m_st.append;
            ResetOnExit done { q };
            const int book = bindColumns(q, 0, values, dailyTime, [](const CatalogueColumn &) { return true; });
            q.bindInt(book, m_book);
            q.step();
            ++m_counts.appended;
            break;
        }
        case MergeAction::Overwrite: {
            SqliteStatement &q = m_st.overwrite;
            ResetOnExit done { q };
            const int key = bindColumns(
                q, 0, values, dailyTime, [](const CatalogueColumn &c) { return c.daily == DailyUse::Merged; });
            q.bind(key, fileId);
            q.step();
            ++m_counts.overwritten;
            break;
        }
        case MergeAction::Keep:
            ++m_counts.kept;
            break;
        }
    }

    static constexpr qint64 kProgressRows = 256;

    Statements &m_st;
    const int m_book;
    const std::atomic<bool> *const m_cancel;
    const std::function<void(qint64 rows)> &m_rowsRead;
    const std::vector<const CatalogueColumn *> &m_daily;
    const CatalogueColumn *const m_fileName;
    std::size_t m_keyAt = 0; // FileID's place among the daily columns
    std::size_t m_timeAt = 0; // LastDateTime's
    std::vector<int> m_col; // each daily column's place in the file
    std::vector<rowset::ColumnType> m_type;
    qint64 m_rows = 0;
    MergeStats m_counts;
    std::exception_ptr m_failure;
};

bool CatalogueMerger::mergeDaily(const QString &path, int book, MergeStats &stats, const std::atomic<bool> *cancel)
{
    // One transaction for the whole file: a file that turns out to be unreadable
    // part-way leaves nothing of itself, as when it was loaded whole before the first
    // row was written.
    catalogue::TransactionGuard transaction(m_db.db(), catalogue::TransactionGuard::Lock::Immediate);
    const std::function<void(qint64)> rowsRead = [this](qint64 rows) {
        if (!m_progress)
            return;
        m_current.rowsDone = rows;
        m_current.rowsInFile = m_current.rowsInFile ? std::max(m_current.rowsInFile, rows) : 0;
        m_progress(m_current);
    };
    DailyWriter writer(*m_st, book, cancel, rowsRead);
    try {
        rowset::readRowsetFileAhead(path, writer, dailyReading(m_codePage));
    } catch (const UpdateCancelled &) {
        transaction.commit(); // the rows done stay
        writer.addCounts(stats);
        throw;
    }
    // The rows before a failing row stay, as they did when every row was its own statement.
    transaction.commit();
    writer.addCounts(stats);
    rowsRead(writer.rows());
    if (writer.failure())
        std::rethrow_exception(writer.failure());
    return writer.rows() > 0;
}

int CatalogueMerger::updateNewFlags()
{
    const int highest = highestBook();
    catalogue::TransactionGuard transaction(m_db.db(), catalogue::TransactionGuard::Lock::Immediate);
    m_st->clearFlags.bindValue(0, highest);
    exec(m_st->clearFlags);
    m_st->setFlags.bindValue(0, highest);
    exec(m_st->setFlags);
    transaction.commit();
    return highest;
}

void CatalogueMerger::checkpoint()
{
    // Passive: a reader that still needs the log (the client) is never waited for;
    // what is left is copied by the next checkpoint of any connection.
    QSqlQuery q(m_db.db());
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
        throw CatalogueError(q.lastError().text());
}

MergeStats CatalogueMerger::mergeManifest(
    const ProgramFolder &folder, const std::vector<ManifestEntry> &manifest, const std::atomic<bool> *cancel)
{
    MergeStats stats;
    stats.highestBookBefore = highestBook();
    // What the append query of old checked on opening: the table and its columns are
    // there. It reads at most one row.
    {
        QSqlQuery probe(m_db.db());
        if (!probe.exec(QStringLiteral("select * from  RngFileInfo limit 1")))
            throw CatalogueError(probe.lastError().text());
    }
    const size_t count = manifest.size();
    for (size_t i = 0; i < count; ++i) {
        if (cancel && cancel->load())
            throw UpdateCancelled();
        const ManifestEntry &entry = manifest[i];
        if (!isDailyFile(entry))
            continue;
        const QString bookText = TextBeforeDot(entry.fileName);
        bool ok = false;
        const int book = bookText.toInt(&ok);
        if (!ok)
            throw CatalogueError(QStringLiteral("'%1' is not a valid integer value.").arg(bookText));
        if (book < stats.highestBookBefore)
            continue;
        const auto paths = entryPaths(folder, entry);
        if (!paths) {
            ++stats.unsafe;
            continue;
        }
        if (m_progress) {
            m_current = MergeProgress { entry.fileName, 0, countDailyRows(paths->writePath) };
            m_progress(m_current);
        }
        if (mergeDaily(paths->writePath, book, stats, cancel))
            ++stats.booksMerged;
    }
    return stats;
}

qint64 countDailyRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    static const QByteArray tag = QByteArrayLiteral("<z:row");
    qint64 rows = 0;
    QByteArray carry; // the end of the last block, so that a tag split by a block boundary counts
    while (!file.atEnd()) {
        const QByteArray block = carry + file.read(1 << 20);
        if (block.size() == carry.size())
            break;
        for (qsizetype at = block.indexOf(tag); at >= 0; at = block.indexOf(tag, at + tag.size()))
            ++rows;
        carry = block.right(tag.size() - 1);
    }
    return rows;
}

MergeStats runMergePass(const ProgramFolder &folder, const std::vector<ManifestEntry> &manifest,
    const std::atomic<bool> *cancel, const MergeProgressFn &progress, quint16 codePage)
{
    CatalogueMerger merger(folder.catalogueDatabase());
    merger.setProgress(progress);
    merger.setCodePage(codePage);
    MergeStats stats = merger.mergeManifest(folder, manifest, cancel);
    stats.highestBookAfter = merger.updateNewFlags();
    merger.checkpoint();
    return stats;
}

} // namespace tunelix::update
