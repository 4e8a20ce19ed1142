// The catalogue's indexes: what an older file becomes when the updater opens it, and the
// statements that must find their rows through an index instead of reading the table.
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "catalogue/TxDataModule.h"
#include "support/CatalogueBuilder.h"
#include "support/TempProgramFolder.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace tunelix;
using namespace tunelix::catalogue;

namespace {

const QStringList kCurrentIndexes { QStringLiteral("RngFileInfo_BookID"), QStringLiteral("RngFileInfo_IsNew"),
    QStringLiteral("RngFileInfo_MD5Prefix") };
const QStringList kOlderIndexes { QStringLiteral("RngFileInfo_IsNew"), QStringLiteral("RngFileInfo_MD5Code") };

const QString kSum = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kSamePrefix = QStringLiteral("01234567ffffffffffffffffffffffff");

// Rows over several books; checksums that share prefixes, short ones, empty and null.
std::vector<CatalogueRow> indexRows()
{
    std::vector<CatalogueRow> rows;
    for (qint32 id = 1; id <= 300; ++id) {
        CatalogueRow row = test::sampleRow(id, QStringLiteral("Song %1.mp3").arg(id));
        row.md5Code = QStringLiteral("%1").arg(id * 2654435761u % 4294967291u, 32, 16, QLatin1Char('0'));
        row.bookId = 1 + id / 100;
        row.isNew = id >= 200 ? 1 : (id % 3 ? -1 : 0);
        rows.push_back(row);
    }
    rows[0].md5Code = kSum;
    rows[1].md5Code = kSum;
    rows[2].md5Code = kSamePrefix;
    rows[3].md5Code = QStringLiteral("0123");
    rows[4].md5Code = QString(); // stored as an empty text
    rows[5].md5Code = QStringLiteral("夜曲夜曲夜曲夜曲夜曲"); // characters, not bytes, make the prefix
    return rows;
}

// SQLite's plan of `statement`, each of its parameters bound to a checksum text.
QString queryPlan(const QString &path, const QString &statement)
{
    CatalogueDatabase db(path, {});
    QSqlQuery query(db.db());
    if (!query.prepare(QStringLiteral("explain query plan ") + statement))
        return query.lastError().text();
    for (qsizetype i = 0; i < statement.count(QLatin1Char('?')); ++i)
        query.addBindValue(kSum);
    if (!query.exec())
        return query.lastError().text();
    QStringList steps;
    while (query.next())
        steps << query.value(3).toString();
    return steps.join(QLatin1Char('\n'));
}

class CatalogueIndexes : public ::testing::TestWithParam<bool> // true: a file made before the prefix index
{
protected:
    void SetUp() override
    {
        rows = indexRows();
        test::writeCatalogue(path(), rows);
        if (GetParam())
            test::makeOlderIndexes(path());
    }
    QString path() const { return folder.folder().catalogueDatabase(); }

    test::TempProgramFolder folder;
    std::vector<CatalogueRow> rows;
};

TEST_P(CatalogueIndexes, TheUpgradeLeavesTheCurrentIndexesAndEveryRowAsItWas)
{
    EXPECT_EQ(test::catalogueIndexes(path()), GetParam() ? kOlderIndexes : kCurrentIndexes);
    const QStringList before = test::catalogueDump(path());
    ASSERT_EQ(before.size(), qsizetype(rows.size()));
    for (int round = 0; round < 2; ++round) { // the second finds nothing to do
        CatalogueDatabase db(path(), {});
        db.upgradeIndexes();
    }
    EXPECT_EQ(test::catalogueIndexes(path()), kCurrentIndexes);
    EXPECT_EQ(test::catalogueDump(path()), before);
    CatalogueDatabase db(path(), {});
    QSqlQuery check(db.db());
    ASSERT_TRUE(check.exec(QStringLiteral("pragma integrity_check")));
    ASSERT_TRUE(check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
}

TEST_P(CatalogueIndexes, TheCompletionFindsItsRowsThroughAnIndexAndMarksTheWholeChecksumOnly)
{
    const QString plan = queryPlan(path(), CatalogueDatabase::markDownloadedStatement());
    EXPECT_NE(
        plan.indexOf(GetParam() ? QStringLiteral("RngFileInfo_MD5Code") : QStringLiteral("RngFileInfo_MD5Prefix")), -1)
        << plan.toStdString();
    EXPECT_EQ(plan.indexOf(QStringLiteral("SCAN")), -1) << plan.toStdString();

    TTxDataModule data(path());
    EXPECT_EQ(data.markDownloaded(kSum), 2);
    EXPECT_EQ(data.readRow(1)->fileState, 1);
    EXPECT_EQ(data.readRow(2)->fileState, 1);
    EXPECT_EQ(data.readRow(3)->fileState, 0); // the same first 8 characters are not the same checksum
    EXPECT_EQ(data.markDownloaded(kSum.left(8)), 0);
    EXPECT_EQ(data.markDownloaded(QStringLiteral("0123")), 1);
    EXPECT_EQ(data.readRow(4)->fileState, 1);
    EXPECT_EQ(data.markDownloaded(QStringLiteral("夜曲夜曲夜曲夜曲夜曲")), 1);
    EXPECT_EQ(data.markDownloaded(QStringLiteral("夜曲夜曲夜曲夜曲")), 0);
    EXPECT_EQ(data.markDownloaded(kSamePrefix), 1);
    EXPECT_EQ(data.markDownloaded(QStringLiteral("' or 1=1 --")), 0);
}

TEST_P(CatalogueIndexes, TheUpdatersBookStatementsReadNoWholeTableOnceUpgraded)
{
    {
        CatalogueDatabase db(path(), {});
        db.upgradeIndexes();
    }
    for (const QString &statement : { QStringLiteral(" select max(BookID) as MaxBookID from RngFileInfo "),
             QStringLiteral(" update RngFileInfo  set isnew=1  where bookid=3 and isnew is not 1"),
             QStringLiteral(" update RngFileInfo  set isnew=-1  where isnew=1 and bookid is not 3") }) {
        const QString plan = queryPlan(path(), statement);
        EXPECT_EQ(plan.indexOf(QStringLiteral("SCAN")), -1) << statement.toStdString() << ": " << plan.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CatalogueIndexes, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Older" : "Current"; });

TEST(CatalogueIndexUpgrade, AnUpToDateFileTakesNoLockSoItWaitsForNoWriter)
{
    test::TempProgramFolder folder;
    const QString path = folder.folder().catalogueDatabase();
    test::writeCatalogue(path, indexRows());
    CatalogueDatabase writer(path, {});
    QSqlQuery begin(writer.db());
    ASSERT_TRUE(begin.exec(QStringLiteral("begin immediate")));
    ASSERT_TRUE(begin.exec(QStringLiteral("update RngFileInfo set StarLv=3 where FileID=1")));
    CatalogueDatabase other(path, {});
    EXPECT_NO_THROW(other.upgradeIndexes());
    ASSERT_TRUE(begin.exec(QStringLiteral("rollback")));
}

} // namespace
