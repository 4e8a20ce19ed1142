// The client learns of rows another program commits to the catalogue (the updater's
// merge) without a refresh of its own; its own writes and a file left alone wake nothing;
// its completion statement never waits for the other program's write.
#include "catalogue/CatalogueChangeWatch.h"

#include "catalogue/CatalogueDatabase.h"
#include "catalogue/TxDataModule.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/MergePass.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace tunelix;
using namespace tunelix::catalogue;

namespace {

class CatalogueChanges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<CatalogueRow> rows;
        for (qint32 id = 1; id <= 20; ++id)
            rows.push_back(test::sampleRow(id, QStringLiteral("Base %1.mp3").arg(id)));
        test::writeCatalogue(path(), rows);
    }
    QString path() const { return folder.folder().catalogueDatabase(); }

    // The updater's merge of one new book of `count` rows from FileID `first`, on its own connection.
    void merge(qint32 first, int count)
    {
        std::vector<CatalogueRow> daily;
        for (qint32 id = first; id < first + count; ++id)
            daily.push_back(test::dailyRow(id, QStringLiteral("Merged %1.mp3").arg(id)));
        test::writeDaily(folder, QStringLiteral("daily/7.daily"), daily);
        update::runMergePass(folder.folder(),
            { { QStringLiteral("http://127.0.0.1:9/7.daily"), QStringLiteral("7.daily"), QStringLiteral("daily"),
                QStringLiteral("0") } });
    }

    test::TempProgramFolder folder;
};

TEST_F(CatalogueChanges, OnlyAnotherConnectionsCommitCountsAndOnlyOnce)
{
    TTxDataModule data(path());
    EXPECT_FALSE(data.changedElsewhere()); // nothing open yet
    data.openView(TTxDataModule::allRowsStatement());
    EXPECT_FALSE(data.changedElsewhere());
    EXPECT_EQ(data.markDownloaded(QStringLiteral("0123456789abcdef0123456789abcdef")), 20);
    EXPECT_FALSE(data.changedElsewhere()); // its own write

    test::writeCatalogue(path(), { test::sampleRow(100, QStringLiteral("Other.mp3")) });
    EXPECT_TRUE(data.changedElsewhere());
    EXPECT_FALSE(data.changedElsewhere());

    // A refresh reads the change: nothing is left to tell.
    merge(200, 5);
    data.refreshKeepingPosition();
    EXPECT_EQ(data.qry1()->recordCount(), 26);
    EXPECT_FALSE(data.changedElsewhere());
}

TEST_F(CatalogueChanges, TheWatchTellsOfAMergeAndNotOfTheClientsOwnWrites)
{
    TTxDataModule data(path());
    data.openView(TTxDataModule::allRowsStatement());
    CatalogueChangeWatch watch(data);
    QSignalSpy changed(&watch, &CatalogueChangeWatch::catalogueChanged);

    // The client's own completion statement writes the file, but tells nothing.
    EXPECT_EQ(data.markDownloaded(QStringLiteral("0123456789abcdef0123456789abcdef")), 20);
    QTest::qWait(3 * CatalogueChangeWatch::kCheckMs);
    EXPECT_EQ(changed.count(), 0);

    merge(300, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, test::kPatienceMs));
    data.refreshKeepingPosition();
    EXPECT_EQ(data.qry1()->recordCount(), 70);
    // What the refresh read is not told again.
    QTest::qWait(3 * CatalogueChangeWatch::kCheckMs);
    const int told = int(changed.count());
    watch.check();
    EXPECT_EQ(changed.count(), told);
}

TEST_F(CatalogueChanges, TheCompletionNeverWaitsForAWriterAndMarksItsRowsOnceTheFileIsFree)
{
    TTxDataModule data(path());
    data.openView(TTxDataModule::allRowsStatement());
    QSignalSpy marked(&data, &TTxDataModule::rowsMarked);
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    {
        // Another program (the updater) holds the file for a write.
        CatalogueDatabase writer(path(), {});
        QSqlQuery hold(writer.db());
        ASSERT_TRUE(hold.exec(QStringLiteral("begin immediate")));
        ASSERT_TRUE(hold.exec(QStringLiteral("update RngFileInfo set StarLv=1 where FileID=1")));
        EXPECT_EQ(data.markDownloadedWithoutWaiting(md5), std::nullopt);
        EXPECT_EQ(data.readRow(1)->fileState, 0);
        QTest::qWait(2 * TTxDataModule::kMarkRetryMs); // tried again meanwhile, still held
        EXPECT_EQ(marked.count(), 0);
        ASSERT_TRUE(hold.exec(QStringLiteral("commit")));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked.count() == 1; }, test::kPatienceMs));
    EXPECT_EQ(marked.at(0).at(0).toString(), md5);
    EXPECT_EQ(marked.at(0).at(1).toInt(), 20);
    EXPECT_EQ(data.readRow(1)->fileState, 1);
    EXPECT_EQ(data.readRow(1)->starLv, 1); // the other program's write stays
    // A free file is marked at once, and the waiting connection still waits for writers.
    EXPECT_EQ(data.markDownloadedWithoutWaiting(QStringLiteral("no such sum")), 0);
    EXPECT_EQ(data.markDownloaded(md5), 20);
    QTest::qWait(2 * TTxDataModule::kMarkRetryMs);
    EXPECT_EQ(marked.count(), 1);
}

} // namespace
