// The view reads its rows in pages from the file; these tests hold it to the rows that
// reading the whole statement into memory gave, in order, across page boundaries,
// whichever way the pages are reached.
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/TxDataModule.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

using namespace tunelix;
using namespace tunelix::catalogue;

namespace {

// More rows than several pages, with gaps in FileID, mixed flags and names.
std::vector<CatalogueRow> windowRows()
{
    // Rows are pushed in rising FileID order, so rows.front() has the lowest FileID and
    // rows.back() the highest; the tests below depend on that.
    std::vector<CatalogueRow> rows;
    // Six name patterns, chosen by i % 6, hold an apostrophe, the LIKE wildcards % and _, a
    // bracketed tag, non-ASCII text and an upper-case extension, which the filter cases below
    // search for. Each %1 takes the row index.
    const char *names[] = { "[Tunelix]Sunrise %1.mp3", "Don't Stop %1.mp3", "100%_mix %1.mp3", "夜曲 %1.mp3",
        "SUNSET %1.MP3", "rain_%1" };
    // A fixed seed gives the same FileID gaps on every run.
    std::mt19937 random(7);
    qint32 id = 3;
    // Seven full pages and 37 rows more, so the last page is only partly filled.
    const int count = CatalogueRecordSet::kPageRows * 7 + 37;
    for (int i = 0; i < count; ++i) {
        // Each step adds 1 to 4, so FileIDs rise strictly with gaps, and the first one is between
        // 4 and 7.
        id += 1 + static_cast<qint32>(random() % 4);
        CatalogueRow row = test::sampleRow(id, QString::fromUtf8(names[i % 6]).arg(i));
        // Rows 5, 102, 199 and so on get a null name.
        if (i % 97 == 5)
            row.fileName = QString(); // a null name is shown empty and matches nothing
        // isNew cycles 1, -1, 0, 0, 0, so one row in five is new and -1 is covered as a value that
        // is not new.
        row.isNew = (i % 5 == 0) ? 1 : (i % 5 == 1 ? -1 : 0);
        // Every eleventh row, starting at row 0, has no song length; the others get i % 400.
        row.songLength = i % 11 == 0 ? NullableInt() : NullableInt(i % 400);
        row.starLv = i % 6;
        // fileState is null for every third row and otherwise is i % 2.
        row.fileState = i % 3 == 0 ? NullableInt() : NullableInt(i % 2);
        row.fileSize = 1000 + i;
        row.bookId = i / 100;
        rows.push_back(row);
    }
    return rows;
}

// What the view held when it read the whole statement: the statement's rows, the name
// filter matched in memory, then sorted by FileID.
std::vector<qint32> expectedIds(
    const std::vector<CatalogueRow> &rows, bool newOnly, const QString &filter, bool descending)
{
    // Applies the new-only and name filters in memory, then the sort. A null name never contains a
    // non-empty filter, so rows with null names appear only when the filter is empty.
    std::vector<qint32> ids;
    for (const CatalogueRow &row : rows) {
        if (newOnly && row.isNew != 1)
            continue;
        if (!filter.isEmpty() && !row.fileName.contains(filter, Qt::CaseInsensitive))
            continue;
        ids.push_back(row.fileId);
    }
    // Sorted ascending by FileID, then reversed for descending order.
    std::sort(ids.begin(), ids.end());
    if (descending)
        std::reverse(ids.begin(), ids.end());
    return ids;
}

// The three orders in which the test reaches the view's rows: by index upward, by index downward,
// and shuffled.
enum class Walk { Forward, Backward, Jumps };

// One view setup: the new-only statement or all rows, the name filter text (empty for none), and
// the FileID sort direction.
struct WindowCase
{
    bool newOnly;
    const char *filter;
    bool descending;
};

// SetUp writes the same generated rows into the catalogue of a new temporary program folder for
// each case.
class CatalogueWindow : public ::testing::TestWithParam<WindowCase>
{
protected:
    void SetUp() override
    {
        rows = windowRows();
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
    }

    // Opens the case's statement, sets the filter text, turns filtering on only when the text is
    // non-empty, and sets the sort.
    void open(TTxDataModule &data)
    {
        data.openView(GetParam().newOnly ? TTxDataModule::newRowsStatement() : TTxDataModule::allRowsStatement());
        const QString filter = QString::fromUtf8(GetParam().filter);
        data.qry1()->setFilterText(filter);
        data.qry1()->setFiltered(!filter.isEmpty());
        data.qry1()->setSort(GetParam().descending ? QStringLiteral("FileID DESC") : QStringLiteral("FileID ASC"));
    }

    // Finds the written row with this FileID. The id must be one of the written ones, because the
    // found iterator is dereferenced without a check.
    const CatalogueRow &written(qint32 id) const
    {
        return *std::find_if(rows.begin(), rows.end(), [id](const CatalogueRow &r) { return r.fileId == id; });
    }

    test::TempProgramFolder folder;
    std::vector<CatalogueRow> rows;
};

TEST_P(CatalogueWindow, RowsEqualTheWholeStatementsRowsInOrderHoweverTheyAreReached)
{
    const std::vector<qint32> expected
        = expectedIds(rows, GetParam().newOnly, QString::fromUtf8(GetParam().filter), GetParam().descending);
    // If nothing were expected, the walks below would check nothing.
    ASSERT_FALSE(expected.empty());
    const int n = static_cast<int>(expected.size());

    // Each walk opens its own TTxDataModule, so each one starts on a newly opened view.
    for (const Walk walk : { Walk::Forward, Walk::Backward, Walk::Jumps }) {
        TTxDataModule data(folder.folder().catalogueDatabase());
        open(data);
        CatalogueRecordSet *view = data.qry1();
        // The count must match before any row is read, in every walk.
        ASSERT_EQ(view->recordCount(), n);
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        if (walk == Walk::Backward)
            std::reverse(order.begin(), order.end());
        if (walk == Walk::Jumps)
            std::shuffle(order.begin(), order.end(), std::mt19937(11));
        for (const int i : order) {
            const ViewRow row = view->rowAt(i);
            // The row at each index must carry the expected FileID. The message gives the index
            // and the walk (0 forward, 1 backward, 2 jumps).
            ASSERT_EQ(row.fileId, expected[static_cast<size_t>(i)]) << "row " << i << " walk " << int(walk);
            const CatalogueRow &source = written(row.fileId);
            EXPECT_EQ(row.fileName, source.fileName);
            // The null state of the name is compared too: a null name must come back null, not as
            // an empty string.
            EXPECT_EQ(row.fileName.isNull(), source.fileName.isNull());
            EXPECT_EQ(row.songLength, source.songLength);
            EXPECT_EQ(row.starLv, source.starLv);
            EXPECT_EQ(row.fileSize, source.fileSize);
            EXPECT_EQ(row.fileState, source.fileState);
            EXPECT_EQ(row.bookId, source.bookId);
            EXPECT_EQ(row.isNew, source.isNew);
        }
    }
}

// Both sort directions, with and without the new-only statement, then filters. "sun" hits both
// Sunrise and SUNSET, "'" is an apostrophe, "%_" and "_" must match only literally, "夜" is
// non-ASCII, "mp3" must also match ".MP3", and "1" hits the digits of many names.
INSTANTIATE_TEST_SUITE_P(Views, CatalogueWindow,
    ::testing::Values(WindowCase { false, "", true }, WindowCase { false, "", false }, WindowCase { true, "", true },
        WindowCase { true, "", false }, WindowCase { false, "sun", true }, WindowCase { true, "sun", true },
        WindowCase { false, "'", true }, WindowCase { false, "%_", true }, WindowCase { false, "_", false },
        WindowCase { false, "夜", true }, WindowCase { false, "mp3", true }, WindowCase { false, "1", true }));

// The same rows as the parameterized fixture, for tests that change the view or the file.
class CatalogueWindowChanges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rows = windowRows();
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
    }
    test::TempProgramFolder folder;
    std::vector<CatalogueRow> rows;
};

TEST_F(CatalogueWindowChanges, TheLastRowIsReadFirstAndCurrentAtOnce)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    CatalogueRecordSet *view = data.qry1();
    // The all-rows statement lists the highest FileID first, so the last index holds rows.front(),
    // the lowest FileID.
    const int last = view->recordCount() - 1;
    // Making the last row current before any other read means its page is the first one read.
    view->setCurrentIndex(last);
    ASSERT_NE(view->current(), nullptr);
    EXPECT_EQ(view->current()->fileId, rows.front().fileId);
    // The row just above the last has the second-lowest FileID, and row 0 has the highest.
    EXPECT_EQ(view->rowAt(last - 1).fileId, rows[1].fileId);
    EXPECT_EQ(view->rowAt(0).fileId, rows.back().fileId);

    // A model built on the view must show the same count and the same FileID at the last index.
    CatalogueModel model(view);
    EXPECT_EQ(model.rowCount(), static_cast<int>(rows.size()));
    EXPECT_EQ(model.index(last, CatalogueModel::FileNameColumn).data(CatalogueModel::FileIdRole).toInt(),
        rows.front().fileId);
}

TEST_F(CatalogueWindowChanges, RowsWrittenWhileTheViewIsOpenShowAfterTheRefresh)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    CatalogueRecordSet *view = data.qry1();
    const int before = view->recordCount();
    // Pages are read at the top, the middle and the end before the write.
    (void)view->rowAt(0);
    (void)view->rowAt(before / 2);
    (void)view->rowAt(before - 1);

    std::vector<CatalogueRow> added;
    // kPageRows + 5 new rows, more than one page, with FileIDs from 100000; the checks below
    // expect these to sort above every row already written.
    for (int i = 0; i < CatalogueRecordSet::kPageRows + 5; ++i)
        added.push_back(test::sampleRow(100000 + i, QStringLiteral("Added %1.mp3").arg(i)));
    test::writeCatalogue(folder.folder().catalogueDatabase(), added);

    // Reopens the view on the changed file, and the count must grow by exactly the number of added
    // rows.
    data.refreshKeepingPosition();
    ASSERT_EQ(view->recordCount(), before + static_cast<int>(added.size()));
    for (int i = 0; i < static_cast<int>(added.size()); ++i)
        ASSERT_EQ(view->rowAt(i).fileId, added[added.size() - 1 - static_cast<size_t>(i)].fileId);
    // The old rows follow the added ones unchanged, with the lowest FileID last and the highest
    // right after the added block.
    EXPECT_EQ(view->rowAt(view->recordCount() - 1).fileId, rows.front().fileId);
    EXPECT_EQ(view->rowAt(static_cast<int>(added.size())).fileId, rows.back().fileId);
}

// Counts the schema objects named RngFileInfo_IsNew, or returns -1 when the query yields no row.
// The connection closes when the function returns.
int schemaObjects(const QString &path)
{
    CatalogueDatabase db(path, {});
    QSqlQuery query(db.db());
    query.exec(QStringLiteral("select count(*) from sqlite_master where name='RngFileInfo_IsNew'"));
    return query.next() ? query.value(0).toInt() : -1;
}

// Turns on the name filter with the given text and reads every FileID by index; the count is read
// again on each pass.
std::vector<qint32> searched(TTxDataModule &data, const QString &text)
{
    data.qry1()->setFilterText(text);
    data.qry1()->setFiltered(true);
    std::vector<qint32> ids;
    for (int i = 0; i < data.qry1()->recordCount(); ++i)
        ids.push_back(data.qry1()->rowAt(i).fileId);
    return ids;
}

TEST_F(CatalogueWindowChanges, AnOlderCatalogueGetsTheViewsIndexAndKeepsItsRows)
{
    const QString path = folder.folder().catalogueDatabase();
    ASSERT_EQ(schemaObjects(path), 1);
    {
        CatalogueDatabase db(path, {});
        QSqlQuery query(db.db());
        ASSERT_TRUE(query.exec(QStringLiteral("drop index RngFileInfo_IsNew")));
    }
    ASSERT_EQ(schemaObjects(path), 0);
    {
        TTxDataModule data(path);
        data.openView(TTxDataModule::newRowsStatement());
        // Both statements and a case-insensitive search must still give the expected rows without
        // the index.
        EXPECT_EQ(data.qry1()->recordCount(), static_cast<int>(expectedIds(rows, true, {}, true).size()));
        data.openView(TTxDataModule::allRowsStatement());
        EXPECT_EQ(data.qry1()->recordCount(), static_cast<int>(rows.size()));
        EXPECT_EQ(
            searched(data, QStringLiteral("SUNRISE 1")), expectedIds(rows, false, QStringLiteral("sunrise 1"), true));
    }
    // Once the data module is gone the index exists again, so opening the view re-created it.
    EXPECT_EQ(schemaObjects(path), 1);
}

// Every write of a name, from any connection, reaches the search.
TEST_F(CatalogueWindowChanges, TheSearchFollowsInsertsChangesAndDeletes)
{
    const QString path = folder.folder().catalogueDatabase();
    TTxDataModule data(path);
    data.openView(TTxDataModule::allRowsStatement());
    // No name contains "Moonlight" at first; the next write adds one through another connection.
    ASSERT_EQ(searched(data, QStringLiteral("Moonlight")), std::vector<qint32> {});
    test::writeCatalogue(path, { test::sampleRow(500000, QStringLiteral("Moonlight.mp3")) });
    {
        CatalogueDatabase db(path, {});
        QSqlQuery query(db.db());
        // Renaming rows[3] must put it into the search, and renaming rows[4] must take its old
        // name out.
        ASSERT_TRUE(query.exec(
            QStringLiteral("update RngFileInfo set FileName='moonlight sonata' where FileID=%1").arg(rows[3].fileId)));
        ASSERT_TRUE(
            query.exec(QStringLiteral("update RngFileInfo set FileName='plain' where FileID=%1").arg(rows[4].fileId)));
        // A write that leaves FileName alone must keep rows[3] in the search.
        ASSERT_TRUE(query.exec(QStringLiteral("update RngFileInfo set StarLv=4 where FileID=%1").arg(rows[3].fileId)));
    }
    // The view is opened again so that it sees the writes made through the other connections.
    data.openView(TTxDataModule::allRowsStatement());
    // Matches ignore case and come highest FileID first.
    EXPECT_EQ(searched(data, QStringLiteral("moonLIGHT")), (std::vector<qint32> { 500000, rows[3].fileId }));
    EXPECT_EQ(searched(data, rows[4].fileName).size(), 0u); // its old name is gone
    {
        CatalogueDatabase db(path, {});
        QSqlQuery query(db.db());
        // Deleting the inserted row must remove it from the search.
        ASSERT_TRUE(query.exec(QStringLiteral("delete from RngFileInfo where FileID=500000")));
    }
    data.openView(TTxDataModule::allRowsStatement());
    EXPECT_EQ(searched(data, QStringLiteral("moonlight")), (std::vector<qint32> { rows[3].fileId }));
}

// A search answers with its first rows and finds the rest from the event loop; the model
// grows by appended rows and ends with exactly the rows of the whole search, in order.
TEST(CatalogueSearch, RowsFoundLaterAreAppendedToTheModelInOrder)
{
    test::TempProgramFolder folder;
    std::vector<CatalogueRow> rows;
    // FileIDs are 1, 50001, 100001 and so on. Rows with i % 3 == 0 are named Echo and the rest
    // Bell, so "bell" matches 1333 rows and "Ec" 667.
    for (int i = 0; i < 2000; ++i) // keys far apart: the search walks many ranges
        rows.push_back(test::sampleRow(1 + i * 50000,
            QStringLiteral("%1 Song %2.mp3").arg(i % 3 ? QStringLiteral("Bell") : QStringLiteral("Echo")).arg(i)));
    test::writeCatalogue(folder.folder().catalogueDatabase(), rows);

    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    CatalogueModel model(data.qry1());
    int appended = 0;
    // Every insertion must be an append: once it is made, the inserted rows are the last ones in
    // the model.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        EXPECT_EQ(first, model.rowCount() - (last - first + 1));
        appended += last - first + 1;
    });
    // Two searches in turn; the second replaces the rows of the first.
    for (const char *text : { "bell", "Ec" }) {
        appended = 0;
        data.qry1()->setFilterText(QString::fromLatin1(text));
        data.qry1()->setFiltered(true);
        // The rows the model holds right after the filter is set, before any event is processed.
        const int first = model.rowCount();
        const QDeadlineTimer patience(test::kPatienceMs);
        // Events are processed in slices of up to 50 ms until the search ends or the patience runs
        // out.
        while (data.qry1()->searching() && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_FALSE(data.qry1()->searching());
        EXPECT_GE(first, 1); // the first rows are there at once
        EXPECT_GT(appended, 0); // the first answer stops after a page of rows, far from the end
        // The first rows plus every appended row make up the whole model, so no row was inserted
        // anywhere else.
        EXPECT_EQ(first + appended, model.rowCount());
        const std::vector<qint32> expected = expectedIds(rows, false, QString::fromLatin1(text), true);
        ASSERT_EQ(model.rowCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < model.rowCount(); ++i)
            ASSERT_EQ(model.index(i, CatalogueModel::FileNameColumn).data(CatalogueModel::FileIdRole).toInt(),
                expected[static_cast<size_t>(i)]);
        // After each search the first row is current.
        EXPECT_EQ(data.qry1()->currentIndex(), 0);
    }
}

// Asking for the count or a row beyond those found finishes the search at once.
TEST(CatalogueSearch, TheCountAndTheLastRowWaitForNoEventLoop)
{
    test::TempProgramFolder folder;
    std::vector<CatalogueRow> rows;
    // 3000 rows, all named Bell, with FileIDs from 1 to 119960001 in steps of 40000.
    for (int i = 0; i < 3000; ++i)
        rows.push_back(test::sampleRow(1 + i * 40000, QStringLiteral("Bell %1.mp3").arg(i)));
    test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    data.qry1()->setFilterText(QStringLiteral("BELL"));
    data.qry1()->setFiltered(true);
    // Moving to the last match while no event loop runs must finish the search at once.
    data.qry1()->setCurrentIndex(2999);
    EXPECT_EQ(data.qry1()->currentIndex(), 2999);
    // Descending order puts FileID 1 at the last index.
    EXPECT_EQ(data.qry1()->current()->fileId, 1);
    EXPECT_FALSE(data.qry1()->searching());
    EXPECT_EQ(data.qry1()->recordCount(), 3000);
}

} // namespace
