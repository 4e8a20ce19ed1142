// The main window over a catalogue of many pages of rows: the grids show what the view
// reads page by page, the End key and the scroll bar reach the last row, and a search
// whose matches come in between events fills the grids in order.
#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/DisplayRules.h"
#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/MainFrm.h"
#include "skin/FixedRowGrid.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/WindowStandIns.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tunelix;
using namespace tunelix::catalogue;
using tunelix::client::TmainFrm;

namespace {

constexpr int kRows = CatalogueRecordSet::kPageRows * 20 + 9;

// FileIDs far apart, so that a search walks many ranges of keys.
qint32 idOf(int i) { return 7 + i * 30011; }

QString nameOf(int i)
{
    return QStringLiteral("[Tunelix]Tone %1 %2.mp3")
        .arg(i % 7 ? QStringLiteral("Bell") : QStringLiteral("Echo"))
        .arg(i);
}

class WindowOverManyRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<CatalogueRow> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back(test::sampleRow(idOf(i), nameOf(i)));
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
        frm = std::make_unique<TmainFrm>(context, data, playback, downloads);
        frm->FormCreate();
        frm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    }

    // The name the main grid shows at `row`.
    QString shownName(int row) const
    {
        return frm->wwDBGrid1->model()->index(row, CatalogueModel::FileNameColumn).data().toString();
    }

    // The first and last rows the main grid's viewport shows.
    std::pair<int, int> visibleRows() const
    {
        skin::FixedRowGrid *grid = frm->wwDBGrid1;
        return { grid->rowAt(0), grid->rowAt(grid->viewport()->height() - 1) };
    }

    test::TempProgramFolder folder;
    client::ClientContext context { folder.folder() };
    TTxDataModule data { folder.folder().catalogueDatabase() };
    test::StandInPlayback playback;
    test::StandInDownloads downloads;
    std::unique_ptr<TmainFrm> frm;
};

TEST_F(WindowOverManyRows, TheEndKeyAndTheScrollBarReachTheLastRow)
{
    ASSERT_EQ(frm->wwDBGrid1->model()->rowCount(), kRows);
    EXPECT_EQ(shownName(0), displayFileName(nameOf(kRows - 1)));

    QTest::keyClick(frm->wwDBGrid1, Qt::Key_End);
    EXPECT_EQ(data.qry1()->currentIndex(), kRows - 1);
    EXPECT_EQ(data.qry1()->current()->fileId, idOf(0));
    EXPECT_EQ(frm->wwDBGrid1->currentIndex().row(), kRows - 1);
    EXPECT_EQ(visibleRows().second, kRows - 1);
    EXPECT_EQ(shownName(kRows - 1), displayFileName(nameOf(0)));

    QTest::keyClick(frm->wwDBGrid1, Qt::Key_Home);
    EXPECT_EQ(visibleRows().first, 0);
    QScrollBar *bar = frm->wwDBGrid1->verticalScrollBar();
    bar->setValue(bar->maximum());
    frm->wwDBGrid1->viewport()->repaint();
    const auto [first, last] = visibleRows();
    EXPECT_EQ(last, kRows - 1);
    for (int row = first; row <= last; ++row)
        EXPECT_EQ(shownName(row), displayFileName(nameOf(kRows - 1 - row))) << row;

    // Page by page back to the middle: every row shown is the row of that place.
    bar->setValue(bar->maximum() / 2);
    for (int step = 0; step < 5; ++step) {
        bar->setValue(bar->value() - bar->pageStep());
        const auto [top, bottom] = visibleRows();
        for (int row = top; row <= bottom; ++row)
            ASSERT_EQ(shownName(row), displayFileName(nameOf(kRows - 1 - row))) << row;
    }
}

TEST_F(WindowOverManyRows, ASearchTypedFillsTheGridsInOrderAsItsRowsAreFound)
{
    frm->EdtFind->setFocus();
    QTest::keyClicks(frm->EdtFind, QStringLiteral("echo"));
    QTest::keyClick(frm->EdtFind, Qt::Key_Return);
    EXPECT_GT(frm->wwDBGrid1->model()->rowCount(), 0); // the first rows at once
    const QDeadlineTimer patience(test::kPatienceMs);
    while (data.qry1()->searching() && !patience.hasExpired())
        QTest::qWait(20);
    ASSERT_FALSE(data.qry1()->searching());

    std::vector<int> expected;
    for (int i = kRows - 1; i >= 0; --i) {
        if (i % 7 == 0)
            expected.push_back(i);
    }
    ASSERT_EQ(frm->wwDBGrid1->model()->rowCount(), static_cast<int>(expected.size()));
    for (size_t row = 0; row < expected.size(); ++row)
        ASSERT_EQ(shownName(static_cast<int>(row)), displayFileName(nameOf(expected[row]))) << row;
    EXPECT_EQ(frm->wwDBGrid1->currentIndex().row(), 0);
    QTest::keyClick(frm->wwDBGrid1, Qt::Key_End);
    EXPECT_EQ(data.qry1()->current()->fileId, idOf(0));
}

} // namespace
