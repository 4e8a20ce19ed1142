#pragma once

#include "catalogue/CatalogueRow.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

struct sqlite3;

namespace tunelix::catalogue {

// The client's view of the catalogue (the role of the old client-side cursor): the
// rows of a statement, a sort order, a name filter and a current row.
// The statement is one of the fixed view statements (a select over RngFileInfo ending in
// its where clause); values never enter it as text: the name filter is matched anywhere
// in the stored FileName, letter case ignored as QString does, with quotes, '%' and '_'
// taken literally.
// The view does not hold its rows: it knows how many there are and reads the rows asked
// for in pages, walking FileID from a neighbouring page (or counting from the nearer
// end) so that a page costs the same anywhere in a catalogue of any size. A filtered
// view keeps the FileIDs of its matches. The file is read again only by open().
// GUI thread only.
class CatalogueRecordSet : public QObject
{
    Q_OBJECT
public:
    // `connection` opens (or returns) the catalogue connection and throws
    // CatalogueError when it cannot.
    explicit CatalogueRecordSet(std::function<QSqlDatabase()> connection, QObject *parent = nullptr);

    void setCommandText(const QString &statement);
    QString commandText() const { return m_commandText; }

    // Reads the statement's rows; throws CatalogueError and stays closed on failure.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    // Only " FileID DESC" and " FileID ASC" (any spacing, any case) are orders the view
    // knows; an empty text means the statement's own order. Throws on anything else.
    void setSort(const QString &sort);
    QString sort() const { return m_sortText; }

    // The search text and whether it is applied; both survive close and open.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }
    bool passesFilter(const QString &storedFileName) const;

    // Every row of the view; a search still running finishes first.
    int recordCount();
    bool isEmpty();
    // The rows found so far: all of them unless a search is still running.
    int loadedCount() const { return m_count; }
    // Whether a search is still reading names (it goes on in slices from the event loop,
    // appending its rows as it finds them).
    bool searching() const { return m_search.active && !m_search.done; }
    // The row at `index` (0 <= index < recordCount()); throws CatalogueError when the
    // catalogue cannot be read.
    ViewRow rowAt(int index);

    // The current row, or null when the view is empty or closed.
    const ViewRow *current() const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    // 1-based record number of the current row; 0 when there is none.
    int recNo() const { return m_current + 1; }
    // Throws CatalogueError when the number is outside 1..recordCount().
    void setRecNo(int recNo);

signals:
    void aboutToReset();
    void reset();
    void currentChanged(int index);
    // A running search found the rows first..last, appended at the end of the view.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended();

public:
    // Rows per page read, and the most pages kept.
    static constexpr int kPageRows = 128;
    static constexpr int kMaxPages = 48;

private:
    struct Page
    {
        std::vector<ViewRow> rows;
        std::uint64_t used = 0;
    };

    // A search walks FileID in the view's order, a range of keys at a time.
    struct Search
    {
        bool active = false;
        bool done = true;
        qint64 next = 0; // the bound (exclusive) where the next range starts
        qint64 low = 0; // the lowest and highest FileID
        qint64 high = 0;
        qint64 span = 2048; // keys per range, fitted to the time a range takes
    };
    struct Shape
    {
        int count = 0;
        std::vector<qint32> matches;
        Search search;
    };

    QString selecting(const QString &columns) const;
    sqlite3 *handle() const;
    Shape readShape() const;
    void apply(Shape shape);
    void rebuildVisible();
    bool filterApplies() const { return m_filtered && !m_filterText.isEmpty(); }
    // Reads ranges until `wantRows` more matches are found, `budgetMs` is spent (< 0: no
    // limit) or the walk is done.
    void scan(Search &search, std::vector<qint32> &found, int wantRows, qint64 budgetMs) const;
    void append(std::vector<qint32> found);
    // Searches on until the view holds the row at `index` or the search is done.
    void loadUpTo(int index);
    void searchSlice();
    ViewRow loadedRowAt(int index) const;
    const Page &page(int number) const;
    std::vector<ViewRow> readPage(int number) const;
    std::vector<ViewRow> readRows(
        const QString &condition, const std::vector<qint64> &values, bool descending, int limit, qint64 offset) const;
    std::vector<ViewRow> readByIds(int first, int count) const;

    std::function<QSqlDatabase()> m_connection;
    QString m_commandText;
    QString m_sortText;
    int m_sortOrder = 0; // 0 none, 1 ascending, -1 descending
    QString m_filterText;
    bool m_filtered = false;
    bool m_open = false;
    int m_count = 0;
    std::vector<qint32> m_matches; // a filtered view's FileIDs, in its order
    Search m_search;
    QTimer *m_searchTimer;
    mutable sqlite3 *m_prepared = nullptr;
    mutable std::map<int, Page> m_pages;
    mutable std::uint64_t m_pageUse = 0;
    mutable std::optional<ViewRow> m_currentRow;
    mutable int m_currentRowIndex = -1;
    int m_current = -1;
};

} // namespace tunelix::catalogue
