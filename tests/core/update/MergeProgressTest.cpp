// The merge pass reports how far the merge of each daily file is, so that the updater's
// window can show a long merge moving: rows read of the rows the file holds.
#include "support/CatalogueBuilder.h"
#include "support/TempProgramFolder.h"
#include "support/UpdateFixtures.h"
#include "update/MergePass.h"

#include <gtest/gtest.h>

using namespace tunelix;

namespace {

catalogue::CatalogueRow dailyRow(qint32 id)
{
    catalogue::CatalogueRow r = test::sampleRow(id, QStringLiteral("r%1.mp3").arg(id));
    r.lastDateTime = QStringLiteral("2024-05-01T10:00:00");
    return r;
}

} // namespace

TEST(MergeProgress, ReportsRowsMergedOfTheRowsInEachFile)
{
    test::TempProgramFolder folder;
    test::writeCatalogue(folder.folder().catalogueDatabase(), { test::sampleRow(1, QStringLiteral("old.mp3")) });
    std::vector<catalogue::CatalogueRow> big, small;
    for (int i = 0; i < 1000; ++i)
        big.push_back(dailyRow(100 + i));
    small.push_back(dailyRow(5000));
    test::writeDaily(folder, QStringLiteral("daily/6.daily"), big);
    test::writeDaily(folder, QStringLiteral("daily/7.daily"), small);
    EXPECT_EQ(update::countDailyRows(folder.path(QStringLiteral("daily/6.daily"))), 1000);
    EXPECT_EQ(update::countDailyRows(folder.path(QStringLiteral("daily/none.daily"))), 0);

    std::vector<update::MergeProgress> seen;
    update::runMergePass(folder.folder(),
        { { QString(), QStringLiteral("6.daily"), QStringLiteral("daily\\"), QString() },
            { QString(), QStringLiteral("7.daily"), QStringLiteral("daily\\"), QString() } },
        nullptr, [&](const update::MergeProgress &p) { seen.push_back(p); });

    ASSERT_GE(seen.size(), 4u);
    // Each file begins at 0 of its rows and ends with all of them; in between the count
    // only grows and never passes the file's rows.
    EXPECT_EQ(seen.front().fileName, QStringLiteral("6.daily"));
    EXPECT_EQ(seen.front().rowsDone, 0);
    EXPECT_EQ(seen.front().rowsInFile, 1000);
    qint64 last = -1;
    size_t i = 0;
    for (; i < seen.size() && seen[i].fileName == QStringLiteral("6.daily"); ++i) {
        EXPECT_GE(seen[i].rowsDone, last);
        EXPECT_LE(seen[i].rowsDone, 1000);
        last = seen[i].rowsDone;
    }
    EXPECT_EQ(last, 1000);
    EXPECT_GE(i, 4u); // a few steps between the start and the end of 1000 rows
    ASSERT_LT(i, seen.size());
    EXPECT_EQ(seen.back().fileName, QStringLiteral("7.daily"));
    EXPECT_EQ(seen.back().rowsDone, 1);
    EXPECT_EQ(seen.back().rowsInFile, 1);
}
