/*
 * Keeps a paged, optionally filtered view of RngFileInfo rows for the GUI. open() and
 * rebuildVisible() call readShape(), which returns either a row count or, under a name filter, a
 * first batch of matching FileIDs plus the state of a key walk; apply() then installs it. Rows are
 * fetched on demand: rowAt and loadedRowAt go through page(), a least-recently-used cache filled
 * by readPage(), which reads by key from a cached neighbour, by offset from the nearer end, or by
 * the stored FileIDs. A running search continues in timer-driven slices or synchronously through
 * loadUpTo(), appending its matches. Every SQL string is built from m_commandText by replacing its
 * first '*'.
 */
#include "catalogue/CatalogueRecordSet.h"

#include "catalogue/CatalogueColumns.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/SqliteStatement.h"
#include "catalogue/ViewConnection.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace tunelix::catalogue {

namespace {

// The view statements select "*"; the view's rows (ViewRow) keep only these columns, in
// this order, so it asks for just them (the meaning of the statement is unchanged).
const QString &viewRowSelectList()
{
    // Computed once per process. readViewRow reads these columns by position 0 to 7, so the inGrid
    // columns must come in ViewRow's field order.
    static const QString columns
        = columnNames([](const CatalogueColumn &c) { return c.inGrid; }).join(QStringLiteral(", "));
    return columns;
}

ViewRow readViewRow(const SqliteStatement &query)
{
    // Maps SQL NULL to an empty NullableInt, so a missing value stays distinct from 0; non-null
    // values are narrowed from 64 to 32 bits.
    auto nullable = [&query](int column) -> NullableInt {
        if (query.columnIsNull(column))
            return std::nullopt;
        return static_cast<qint32>(query.columnInt(column));
    };
    ViewRow row;
    row.fileId = static_cast<qint32>(query.columnInt(0));
    // columnText returns a null QString for NULL, which ViewRow treats as empty.
    row.fileName = query.columnText(1);
    row.songLength = nullable(2);
    row.starLv = nullable(3);
    row.fileSize = nullable(4);
    row.fileState = nullable(5);
    row.bookId = nullable(6);
    row.isNew = nullable(7);
    return row;
}

} // namespace

// The connection factory is called again on every handle() call; the timer is a child, so it is
// destroyed with this object.
CatalogueRecordSet::CatalogueRecordSet(std::function<QSqlDatabase()> connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_searchTimer(new QTimer(this))
{
    // With a single shot and interval 0, searchSlice re-arms the timer only while a search runs,
    // so slices run once per event-loop pass rather than on a fixed period.
    m_searchTimer->setSingleShot(true);
    connect(m_searchTimer, &QTimer::timeout, this, &CatalogueRecordSet::searchSlice);
}

void CatalogueRecordSet::setCommandText(const QString &statement) { m_commandText = statement; }

// Only the first '*' is replaced: with "count(*)", "select * from RngFileInfo where 1=1" becomes
// "select count(*) from RngFileInfo where 1=1". A statement without '*' comes back unchanged.
QString CatalogueRecordSet::selecting(const QString &columns) const
{
    QString sql = m_commandText;
    const qsizetype star = sql.indexOf(QLatin1Char('*'));
    if (star >= 0)
        sql.replace(star, 1, columns);
    return sql;
}

// The setup done by prepareViewConnection runs again only when the sqlite3 handle differs from the
// one last prepared, for example after the connection is reopened.
sqlite3 *CatalogueRecordSet::handle() const
{
    sqlite3 *db = sqliteHandle(m_connection());
    if (db != m_prepared) {
        prepareViewConnection(db);
        m_prepared = db;
    }
    return db;
}

// Builds the new state without touching the view's rows, so callers can read first and reset the
// model only after it succeeded. Filtered, the count is the matches the first scan found (at most
// kPageRows within 60 ms); unfiltered, it is a count(*).
CatalogueRecordSet::Shape CatalogueRecordSet::readShape() const
{
    Shape shape;
    if (filterApplies()) {
        sqlite3 *db = handle();
        Search &search = shape.search;
        search.active = true;
        // Each alone, so that SQLite reads them from the ends of the key (together they
        // would read every row).
        SqliteStatement lowest(db, "select min(FileID) from RngFileInfo");
        SqliteStatement highest(db, "select max(FileID) from RngFileInfo");
        // On an empty table min() yields a row holding NULL, so the search starts done with no
        // matches.
        search.done = !lowest.step() || lowest.columnIsNull(0) || !highest.step();
        if (!search.done) {
            search.low = lowest.columnInt(0);
            search.high = highest.columnInt(0);
            // next is an exclusive bound one key outside the range: with low=10 and high=500,
            // ascending starts at 9 and descending at 501, so the first range includes the end
            // key.
            search.next = m_sortOrder < 0 ? search.high + 1 : search.low - 1;
        }
        // Enough for the grids at once; the event loop finds the rest.
        constexpr qint64 kFirstAnswerMs = 60;
        scan(search, shape.matches, kPageRows, kFirstAnswerMs);
        shape.count = static_cast<int>(shape.matches.size());
    } else {
        // Every row: SQLite counts a table without a condition from its pages alone,
        // several times faster than walking an index for "where 1=1".
        static const QRegularExpression everyRow(
            QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+RngFileInfo\\s+where\\s+1\\s*=\\s*1\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        // Only the exact all-rows statement (any spacing or case) gets the bare count; "... where
        // 1=1 and Isnew=1" fails the $ anchor and is counted through selecting().
        const QString sql = everyRow.match(m_commandText).hasMatch()
            ? QStringLiteral("select count(*) from RngFileInfo")
            : selecting(QStringLiteral("count(*)"));
        SqliteStatement query(handle(), sql.toUtf8().constData());
        if (query.step())
            shape.count = static_cast<int>(query.columnInt(0));
    }
    return shape;
}

// Each pass reads one key range of span keys and collects matching FileIDs in view order, then
// adjusts span: under 3 ms it doubles (capped at 2^30), over 12 ms it halves (floor 256). With
// span 2048 and next=9 ascending, the first range is FileID>9 and FileID<=2057.
void CatalogueRecordSet::scan(Search &search, std::vector<qint32> &found, int wantRows, qint64 budgetMs) const
{
    if (search.done)
        return;
    // A range of keys; the match is tunelix_contains (QString's match).
    const bool descending = m_sortOrder < 0;
    const QString range
        = descending ? QStringLiteral("FileID<? and FileID>=?") : QStringLiteral("FileID>? and FileID<=?");
    // The conditions are appended after the statement's where clause, which is why the view
    // statements must end with it.
    const QString sql = selecting(QStringLiteral("FileID")) + QStringLiteral(" and ") + range
        + QStringLiteral(" and tunelix_contains(FileName, ?) order by FileID ")
        + (descending ? QStringLiteral("desc") : QStringLiteral("asc"));
    SqliteStatement query(handle(), sql.toUtf8().constData());
    QElapsedTimer spent;
    spent.start();
    // wanted is absolute, counted from the rows already in found; wantRows <= 0 sets no row
    // target, leaving the time budget and the end of the walk as the only stops.
    const size_t wanted = found.size() + static_cast<size_t>(std::max(0, wantRows));
    while (!search.done) {
        // Clamped to the table's ends, so the last range stops exactly at low or high, which marks
        // the walk done.
        const qint64 to = descending ? std::max(search.low, search.next - search.span)
                                     : std::min(search.high, search.next + search.span);
        // reset() also clears bindings, so all three parameters are bound again on every pass.
        query.reset();
        int bind = 0;
        query.bindInt(bind++, search.next);
        query.bindInt(bind++, to);
        query.bindText(bind, m_filterText);
        QElapsedTimer timer;
        timer.start();
        while (query.step())
            found.push_back(static_cast<qint32>(query.columnInt(0)));
        // Advances even when the range matched nothing; because the range included `to`, it
        // becomes the exclusive start of the following range.
        search.next = to;
        search.done = descending ? to <= search.low : to >= search.high;
        const qint64 tookNs = timer.nsecsElapsed();
        if (tookNs < 3'000'000)
            search.span = std::min<qint64>(search.span * 2, qint64(1) << 30);
        else if (tookNs > 12'000'000)
            search.span = std::max<qint64>(search.span / 2, 256);
        if (wantRows > 0 && found.size() >= wanted)
            break;
        if (budgetMs >= 0 && spent.elapsed() >= budgetMs)
            break;
    }
}

// Adds newly found IDs at the end of the view and reports their indices first: with 128 rows
// loaded and 5 found, the signal is rowsAboutToBeAppended(128, 132).
void CatalogueRecordSet::append(std::vector<qint32> found)
{
    if (!found.empty()) {
        const int first = m_count;
        emit rowsAboutToBeAppended(first, first + static_cast<int>(found.size()) - 1);
        m_matches.insert(m_matches.end(), found.begin(), found.end());
        m_count = static_cast<int>(m_matches.size());
        // The page holding index `first` may have been cached short while the count was lower, so
        // it is dropped and read again on demand.
        m_pages.erase(first / kPageRows); // it may have been read short
        emit rowsAppended();
        // A view that was empty gets a current row as soon as its first match appears.
        if (m_current < 0) {
            m_current = 0;
            emit currentChanged(m_current);
        }
    }
    // Once the search has finished, the ID list no longer grows, so its spare capacity is
    // released.
    if (!searching())
        m_matches.shrink_to_fit();
}

// With no time budget a scan stops only at the wanted count or at the end of the walk, so the loop
// ends once index < m_count or the search is done.
void CatalogueRecordSet::loadUpTo(int index)
{
    while (index >= m_count && searching()) {
        std::vector<qint32> found;
        // index + 1 - m_count is exactly the number of rows still missing up to index.
        scan(m_search, found, index + 1 - m_count, -1);
        append(std::move(found));
    }
}

// Timer slot: runs one 12 ms slice with no row target, appends what it found, and re-arms the
// timer while the walk continues.
void CatalogueRecordSet::searchSlice()
{
    if (!searching())
        return;
    std::vector<qint32> found;
    try {
        constexpr qint64 kSliceMs = 12; // the event loop runs between slices
        scan(m_search, found, 0, kSliceMs);
    } catch (const CatalogueError &) {
        // A database error ends the background search instead of escaping into the event loop.
        m_search.done = true; // what was found stays; the next open searches again
    }
    append(std::move(found));
    if (searching())
        m_searchTimer->start(0);
}

int CatalogueRecordSet::recordCount()
{
    // Running to INT_MAX-1 drives any running search to its end, so the count is final.
    loadUpTo(std::numeric_limits<int>::max() - 1);
    return m_count;
}

bool CatalogueRecordSet::isEmpty()
{
    // Needs only the first match, not the whole search.
    loadUpTo(0);
    return m_count == 0;
}

// Installs a Shape and drops the cached pages and the cached current row, which belong to the old
// rows or order. It emits nothing; callers send the reset signals around it.
void CatalogueRecordSet::apply(Shape shape)
{
    m_searchTimer->stop();
    m_count = shape.count;
    m_matches = std::move(shape.matches);
    m_search = shape.search;
    if (!searching())
        m_matches.shrink_to_fit();
    else
        m_searchTimer->start(0);
    m_pages.clear();
    m_currentRowIndex = -1;
    m_currentRow.reset();
    // Like the old cursor, the first row of the new order becomes current.
    m_current = m_count > 0 ? 0 : -1;
}

// readShape runs before aboutToReset and before m_open is set, so a thrown CatalogueError leaves
// the view closed (close() has already run) with no reset half-announced.
void CatalogueRecordSet::open()
{
    close();
    Shape shape = readShape();
    emit aboutToReset();
    m_open = true;
    apply(std::move(shape));
    emit reset();
    emit currentChanged(m_current);
}

void CatalogueRecordSet::close()
{
    // Returns at once when already closed, so the reset signals are not sent twice; apply({})
    // leaves count 0 and an inactive, finished search.
    if (!m_open)
        return;
    emit aboutToReset();
    m_open = false;
    apply({});
    m_current = -1;
    emit reset();
    emit currentChanged(m_current);
}

// Only FileID with an optional ASC or DESC is accepted: "FileID" and "FileID ASC" give 1, "fileid
// desc" gives -1, and blank text gives 0. Validation comes before anything is stored, so a
// rejected sort keeps the previous one.
void CatalogueRecordSet::setSort(const QString &sort)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*FileID(?:\\s+(ASC|DESC))?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    int order = 0;
    if (!sort.trimmed().isEmpty()) {
        const auto match = pattern.match(sort);
        if (!match.hasMatch())
            throw CatalogueError(QStringLiteral("The view cannot be sorted by '%1'.").arg(sort.trimmed()));
        order = match.captured(1).compare(QStringLiteral("DESC"), Qt::CaseInsensitive) == 0 ? -1 : 1;
    }
    m_sortText = sort;
    m_sortOrder = order;
    // Unfiltered, the count does not depend on order, so it is reused without another count(*); a
    // filtered view searches again because its match list is kept in order.
    if (m_open && !filterApplies()) {
        // The same rows in another order: the count stands, the pages go.
        Shape same;
        same.count = m_count;
        emit aboutToReset();
        apply(std::move(same));
        emit reset();
        emit currentChanged(m_current);
        return;
    }
    // rebuildVisible does nothing while closed, so a sort set then takes effect at the next
    // open().
    rebuildVisible();
}

void CatalogueRecordSet::setFilterText(const QString &text)
{
    // The text is kept even while no filter is applied, so a later setFiltered(true) uses it.
    m_filterText = text;
    if (m_filtered)
        rebuildVisible();
}

void CatalogueRecordSet::setFiltered(bool on)
{
    // Switching on a filter that is on: setFilterText has applied the text already.
    if (on && m_filtered)
        return;
    m_filtered = on;
    rebuildVisible();
}

bool CatalogueRecordSet::passesFilter(const QString &storedFileName) const
{
    // The in-memory form of the search's match: a case-insensitive substring test. With no filter
    // applied, every name passes.
    return !m_filtered || storedFileName.contains(m_filterText, Qt::CaseInsensitive);
}

void CatalogueRecordSet::rebuildVisible()
{
    if (!m_open)
        return;
    // The shape is read before any signal, so a failed read leaves the current view and model
    // untouched.
    Shape shape = readShape();
    emit aboutToReset();
    apply(std::move(shape));
    emit reset();
    emit currentChanged(m_current);
}

ViewRow CatalogueRecordSet::rowAt(int index)
{
    // Searches on first, so a filtered view can be indexed past the matches found so far; an index
    // still past the count afterwards throws below.
    if (index >= m_count)
        loadUpTo(index);
    return loadedRowAt(index);
}

ViewRow CatalogueRecordSet::loadedRowAt(int index) const
{
    if (index < 0 || index >= m_count)
        throw CatalogueError(QStringLiteral("Row %1 is outside the view of %2 rows.").arg(index).arg(m_count));
    // Page and slot: index 300 is slot 44 of page 2 (300/128 = 2, 300%128 = 44).
    const Page &p = page(index / kPageRows);
    const size_t at = static_cast<size_t>(index % kPageRows);
    // A page can come back short when rows were deleted after counting; the slot then gets an
    // empty ViewRow, which carries its FileID only in a filtered view.
    if (at < p.rows.size())
        return p.rows[at];
    // The catalogue lost rows since the view counted them (read again by open()).
    ViewRow gone;
    if (m_search.active)
        gone.fileId = m_matches[static_cast<size_t>(index)];
    return gone;
}

// Cache keyed by page number; every access stamps the page with a rising counter. The page is read
// before any eviction, so readPage still sees every cached neighbour. At kMaxPages entries the
// page with the smallest stamp, the least recently used, is dropped.
const CatalogueRecordSet::Page &CatalogueRecordSet::page(int number) const
{
    auto found = m_pages.find(number);
    if (found == m_pages.end()) {
        Page fresh;
        fresh.rows = readPage(number);
        if (m_pages.size() >= static_cast<size_t>(kMaxPages)) {
            auto oldest = std::min_element(m_pages.begin(), m_pages.end(),
                [](const auto &a, const auto &b) { return a.second.used < b.second.used; });
            m_pages.erase(oldest);
        }
        found = m_pages.emplace(number, std::move(fresh)).first;
    }
    found->second.used = ++m_pageUse;
    return found->second;
}

std::vector<ViewRow> CatalogueRecordSet::readPage(int number) const
{
    const int first = number * kPageRows;
    // Full except on the last page: with 300 rows, page 2 holds 300 - 256 = 44.
    const int count = std::min(kPageRows, m_count - first);
    if (m_search.active)
        return readByIds(first, count);

    const bool descending = m_sortOrder < 0;
    const QString after = descending ? QStringLiteral(" and FileID<?") : QStringLiteral(" and FileID>?");
    const QString before = descending ? QStringLiteral(" and FileID>?") : QStringLiteral(" and FileID<?");
    auto reversed = [](std::vector<ViewRow> rows) {
        std::reverse(rows.begin(), rows.end());
        return rows;
    };
    // From a neighbouring page by key: the same cost anywhere in the view.
    const auto previous = m_pages.find(number - 1);
    if (previous != m_pages.end() && !previous->second.rows.empty())
        return readRows(after, { previous->second.rows.back().fileId }, descending, count, 0);
    const auto next = m_pages.find(number + 1);
    // From the next page, the rows before its first FileID are read in the opposite direction,
    // nearest first, and reversed back into view order.
    if (next != m_pages.end() && !next->second.rows.empty())
        return reversed(readRows(before, { next->second.rows.front().fileId }, !descending, count, 0));
    // A jump: counted from the nearer end (the last page is read from the end).
    const int fromEnd = m_count - (first + count);
    if (first <= fromEnd)
        return readRows({}, {}, descending, count, first);
    return reversed(readRows({}, {}, !descending, count, fromEnd));
}

std::vector<ViewRow> CatalogueRecordSet::readRows(
    const QString &condition, const std::vector<qint64> &values, bool descending, int limit, qint64 offset) const
{
    // The condition follows the statement's where clause. The values bind to its placeholders
    // first, then limit and offset take the last two.
    const QString sql = selecting(viewRowSelectList()) + condition + QStringLiteral(" order by FileID ")
        + (descending ? QStringLiteral("desc") : QStringLiteral("asc")) + QStringLiteral(" limit ? offset ?");
    SqliteStatement query(handle(), sql.toUtf8().constData());
    int bind = 0;
    for (const qint64 value : values)
        query.bindInt(bind++, value);
    query.bindInt(bind++, limit);
    query.bindInt(bind, offset);
    std::vector<ViewRow> rows;
    rows.reserve(static_cast<size_t>(limit));
    while (query.step())
        rows.push_back(readViewRow(query));
    return rows;
}

std::vector<ViewRow> CatalogueRecordSet::readByIds(int first, int count) const
{
    // One point query is reused for each ID, so a filtered page keeps the search's order; an ID no
    // longer found still gets a row, so the page length matches the count.
    const QString sql = QStringLiteral("select %1 from RngFileInfo where FileID=?").arg(viewRowSelectList());
    SqliteStatement query(handle(), sql.toUtf8().constData());
    std::vector<ViewRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = first; i < first + count; ++i) {
        const qint32 id = m_matches[static_cast<size_t>(i)];
        query.reset();
        query.bindInt(0, id);
        if (query.step()) {
            rows.push_back(readViewRow(query));
        } else {
            ViewRow gone; // deleted since the search
            gone.fileId = id;
            rows.push_back(gone);
        }
    }
    return rows;
}

const ViewRow *CatalogueRecordSet::current() const
{
    // The row is cached in mutable members, so repeated calls read no page; apply() resets the
    // cached index, so a reopened view loads it again.
    if (m_current < 0 || m_current >= m_count)
        return nullptr;
    if (m_currentRowIndex != m_current) {
        m_currentRow = loadedRowAt(m_current);
        m_currentRowIndex = m_current;
    }
    return &*m_currentRow;
}

void CatalogueRecordSet::setCurrentIndex(int index)
{
    if (index < 0)
        return;
    // Loads rows up to index first, so a filtered view can move past what has been found; an
    // out-of-range or unchanged index emits nothing.
    loadUpTo(index);
    if (index >= m_count || index == m_current)
        return;
    m_current = index;
    emit currentChanged(m_current);
}

void CatalogueRecordSet::setRecNo(int recNo)
{
    // recNo is 1-based: 1 selects index 0. The error message's count comes from recordCount(),
    // which first runs any search to its end.
    if (recNo >= 1)
        loadUpTo(recNo - 1);
    if (recNo < 1 || recNo > m_count)
        throw CatalogueError(
            QStringLiteral("Record number %1 is outside the view of %2 rows.").arg(recNo).arg(recordCount()));
    setCurrentIndex(recNo - 1);
}

} // namespace tunelix::catalogue
