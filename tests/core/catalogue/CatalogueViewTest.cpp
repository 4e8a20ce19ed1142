#include "catalogue/CatalogueColumns.h"
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/TxDataModule.h"
#include "support/CatalogueBuilder.h"
#include "support/TempProgramFolder.h"
#include "update/Publish.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace tunelix;
using namespace tunelix::catalogue;

namespace {

class CatalogueView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<CatalogueRow> rows;
        const char *names[]
            = { "[Tunelix]Sunrise.mp3", "Don't Stop.mp3", "100%_mix.mp3", "夜曲.mp3", "Sunset.MP3", "Rain.mp3" };
        for (int i = 0; i < 6; ++i) {
            CatalogueRow row = test::sampleRow(10 + i, QString::fromUtf8(names[i]));
            row.isNew = (i % 2 == 0) ? 1 : -1;
            row.md5Code = i < 2 ? QStringLiteral("aaaa") : QStringLiteral("row%1").arg(i);
            rows.push_back(row);
        }
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
    }

    std::vector<qint32> visibleIds(CatalogueRecordSet *view)
    {
        std::vector<qint32> ids;
        for (int i = 0; i < view->recordCount(); ++i)
            ids.push_back(view->rowAt(i).fileId);
        return ids;
    }

    test::TempProgramFolder folder;
};

TEST_F(CatalogueView, OpensAllRowsSortedByFileIdDescending)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    EXPECT_EQ(visibleIds(data.qry1()), (std::vector<qint32> { 15, 14, 13, 12, 11, 10 }));
    EXPECT_EQ(data.qry1()->recNo(), 1);
}

TEST_F(CatalogueView, NewRowsViewShowsOnlyTheNewestBook)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::newRowsStatement());
    EXPECT_EQ(visibleIds(data.qry1()), (std::vector<qint32> { 14, 12, 10 }));
}

struct FilterCase
{
    const char *text;
    std::vector<qint32> ids;
};

class CatalogueFilter : public CatalogueView, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(CatalogueFilter, MatchesAnywhereIgnoringCaseAndTakesWildcardsLiterally)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    data.qry1()->setFilterText(QString::fromUtf8(GetParam().text));
    data.qry1()->setFiltered(true);
    EXPECT_EQ(visibleIds(data.qry1()), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogueFilter,
    ::testing::Values(FilterCase { "sun", { 14, 10 } }, FilterCase { "mp3", { 15, 14, 13, 12, 11, 10 } },
        FilterCase { "'", { 11 } }, FilterCase { "%", { 12 } }, FilterCase { "_", { 12 } }, FilterCase { "夜", { 13 } },
        FilterCase { "nothing", {} }));

TEST_F(CatalogueView, FilterSurvivesViewChangesAndCanBeSwitchedOff)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    data.qry1()->setFilterText(QStringLiteral("sun"));
    data.qry1()->setFiltered(true);
    data.openView(TTxDataModule::newRowsStatement());
    EXPECT_EQ(visibleIds(data.qry1()), (std::vector<qint32> { 14, 10 }));
    data.qry1()->setFiltered(false);
    EXPECT_EQ(visibleIds(data.qry1()), (std::vector<qint32> { 14, 12, 10 }));
}

TEST_F(CatalogueView, RefreshKeepsTheOrdinalPositionNotTheRow)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    data.qry1()->setRecNo(3);
    ASSERT_EQ(data.qry1()->current()->fileId, 13);
    test::writeCatalogue(folder.folder().catalogueDatabase(), { test::sampleRow(99, QStringLiteral("new.mp3")) });
    data.refreshKeepingPosition();
    EXPECT_EQ(data.qry1()->recNo(), 3);
    EXPECT_EQ(data.qry1()->current()->fileId, 14);
}

TEST_F(CatalogueView, NextFileLookUpTakesTwoRowsAtOrBelowThenFilters)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    auto rows = data.rowsAtOrBelow(13, 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fileId, 13);
    EXPECT_EQ(rows[1].fileId, 12);

    // The filter applies to the two rows read, as the old cursor's filter did.
    data.qry1()->setFilterText(QStringLiteral("sun"));
    data.qry1()->setFiltered(true);
    rows = data.rowsAtOrBelow(14, 2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fileId, 14);
}

TEST_F(CatalogueView, CompletionMarksEveryRowWithTheChecksum)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    EXPECT_EQ(data.markDownloaded(QStringLiteral("aaaa")), 2);
    EXPECT_EQ(data.readRow(10)->fileState, 1);
    EXPECT_EQ(data.readRow(11)->fileState, 1);
    EXPECT_EQ(data.readRow(12)->fileState, 0);
    EXPECT_EQ(data.markDownloaded(QStringLiteral("' or 1=1 --")), 0);
}

TEST_F(CatalogueView, ModelGivesDisplayTextsAndPictureNumbers)
{
    TTxDataModule data(folder.folder().catalogueDatabase());
    data.openView(TTxDataModule::allRowsStatement());
    CatalogueModel model(data.qry1());
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.index(5, CatalogueModel::FileNameColumn).data().toString(), QStringLiteral("Sunrise"));
    EXPECT_EQ(model.index(5, CatalogueModel::SongLengthColumn).data().toString(), QStringLiteral("00:30"));
    EXPECT_EQ(model.index(5, CatalogueModel::IsNewColumn).data(CatalogueModel::PictureRole).toInt(), 1);
    EXPECT_FALSE(model.index(4, CatalogueModel::IsNewColumn).data(CatalogueModel::PictureRole).isValid());
}

TEST(CatalogueOpen, MissingFileIsAnErrorAndCreatesNothing)
{
    test::TempProgramFolder folder;
    TTxDataModule data(folder.folder().catalogueDatabase());
    EXPECT_THROW(data.openView(TTxDataModule::allRowsStatement()), CatalogueError);
    EXPECT_FALSE(QFile::exists(folder.folder().catalogueDatabase()));
}

TEST(CatalogueOpen, NotADatabaseIsAnErrorAndLeavesTheFileAlone)
{
    test::TempProgramFolder folder;
    const QByteArray garbage = QByteArray("this is not a database, just text\n").repeated(200);
    folder.writeFile(QStringLiteral("local.mdb"), garbage);
    TTxDataModule data(folder.folder().catalogueDatabase());
    EXPECT_THROW(data.openView(TTxDataModule::allRowsStatement()), CatalogueError);
    EXPECT_EQ(folder.readFile(QStringLiteral("local.mdb")), garbage);
}

TEST(CatalogueOpen, MissingColumnIsAnError)
{
    test::TempProgramFolder folder;
    {
        const QString name = QStringLiteral("fixture");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder.folder().catalogueDatabase());
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("create table RngFileInfo (FileID integer, FileName text)"));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    TTxDataModule data(folder.folder().catalogueDatabase());
    try {
        data.openView(TTxDataModule::allRowsStatement());
        FAIL() << "opened a catalogue without its columns";
    } catch (const CatalogueError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("SongLength")));
    }
}

// The column list the programs bind and the shipped schema are one: same names, same
// order (the writer's insert and the view's select list follow the list).
TEST(CatalogueOpen, TheSchemaHoldsTheListedColumnsInTheirOrder)
{
    test::TempProgramFolder folder;
    CatalogueDatabase::create(folder.folder().catalogueDatabase());
    CatalogueDatabase db(folder.folder().catalogueDatabase(), CatalogueDatabase::allColumns());
    QSqlQuery query(db.db());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA table_info(RngFileInfo)")));
    QStringList inSchema;
    while (query.next())
        inSchema << query.value(1).toString();
    query.finish();
    EXPECT_EQ(inSchema, CatalogueDatabase::allColumns());
    for (const CatalogueColumn *column : dailyColumns())
        EXPECT_TRUE(inSchema.contains(QString(column->name))) << QString(column->name).toStdString();
}

// One table drives every reader and writer of a row: a row whose every column holds its
// own value comes back whole from the catalogue, and a daily file carries each daily
// column, in its place, with the row's value.
TEST(CatalogueColumns, EveryColumnGoesThroughTheWriterTheReaderAndTheDailyFile)
{
    CatalogueRow row;
    row.fileId = 77;
    row.fileName = QStringLiteral("name.mp3");
    row.songLength = 1;
    row.starLv = 2;
    row.authorName = QStringLiteral("author");
    row.filePath = QStringLiteral("path");
    row.fileSize = 3;
    row.fileType = 4;
    for (std::size_t i = 0; i < row.webLinks.size(); ++i)
        row.webLinks[i] = QStringLiteral("link%1").arg(i);
    row.md5Code = QStringLiteral("0123456789abcdef0123456789abcdef");
    row.fileState = 5;
    row.bookId = 6;
    row.isNew = 7;
    row.lastDateTime = QStringLiteral("2024-05-01T10:00:00");
    // Every column reads a value of its own from the row: no two share a field.
    QStringList values;
    for (const CatalogueColumn &column : catalogueColumns()) {
        const QVariant value = column.field.get(row);
        ASSERT_FALSE(value.isNull()) << QString(column.name).toStdString();
        EXPECT_FALSE(values.contains(value.toString())) << QString(column.name).toStdString();
        values << value.toString();
    }

    test::TempProgramFolder folder;
    test::writeCatalogue(folder.folder().catalogueDatabase(), { row });
    TTxDataModule data(folder.folder().catalogueDatabase());
    const std::optional<CatalogueRow> back = data.readRow(77);
    ASSERT_TRUE(back.has_value());
    for (const CatalogueColumn &column : catalogueColumns())
        EXPECT_EQ(column.field.get(*back), column.field.get(row)) << QString(column.name).toStdString();

    const rowset::Rowset daily = update::dailyRowset({ row });
    ASSERT_EQ(daily.columns.size(), dailyColumns().size());
    ASSERT_EQ(daily.rows.size(), 1u);
    for (std::size_t i = 0; i < dailyColumns().size(); ++i) {
        const CatalogueColumn &column = *dailyColumns()[i];
        SCOPED_TRACE(QString(column.name).toStdString());
        EXPECT_EQ(column.dailyOrder, int(i));
        EXPECT_EQ(daily.columns[i].name, QString(column.name));
        const QVariant value = daily.rows[0][i];
        if (column.kind == ColumnKind::DateTime)
            EXPECT_EQ(value.toDateTime().toString(Qt::ISODate), QStringLiteral("2024-05-01T10:00:00Z"));
        else
            EXPECT_EQ(value.toString(), column.field.get(row).toString());
    }
}

} // namespace
