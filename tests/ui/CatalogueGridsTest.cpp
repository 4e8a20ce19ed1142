// The main window's catalogue list on its own: three grids over one view with one
// current row, the list's keys, a refresh that keeps the ordinal row, and the rows
// another program commits showing by themselves.
#include "client/CatalogueGrids.h"

#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "skin/FixedRowGrid.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tunelix;
using catalogue::CatalogueModel;
using catalogue::TTxDataModule;

namespace {

// Each test gets a fresh temporary program folder whose catalogue holds 40 rows, a data module
// over that database, and the grids inside a plain panel. The members are built in declaration
// order, so the grids already exist when SetUp opens the view.
class CatalogueGridsTest : public ::testing::Test
{
protected:
    // Rows of the view, newest first: FileIDs 10 + kRows - 1 down to 10.
    static constexpr int kRows = 40;

    void SetUp() override
    {
        std::vector<catalogue::CatalogueRow> rows;
        // FileIDs run from 10 to 49. With the newest first, row 0 of the view is FileID 49 and row
        // 3 is FileID 46.
        for (int i = 0; i < kRows; ++i)
            rows.push_back(test::sampleRow(10 + i, QStringLiteral("Ring %1.mp3").arg(i)));
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
        panel.resize(345, 533);
        data.openView(TTxDataModule::allRowsStatement());
    }

    // Reads the FileIDs in view order through the record set, so front() is the top row.
    std::vector<qint32> visibleIds()
    {
        std::vector<qint32> ids;
        for (int i = 0; i < data.qry1()->recordCount(); ++i)
            ids.push_back(data.qry1()->rowAt(i).fileId);
        return ids;
    }

    // Declaration order matters: the data module opens this folder's catalogue, and the grids take
    // both the data module and the panel as their parent. Each member therefore comes after what
    // it uses and is destroyed before it.
    test::TempProgramFolder folder;
    TTxDataModule data { folder.folder().catalogueDatabase() };
    QWidget panel;
    client::CatalogueGrids grids { data, &panel, 340 };
};

TEST_F(CatalogueGridsTest, ARefreshKeepsTheOrdinalRowAndPaintsAgain)
{
    data.qry1()->setCurrentIndex(3); // FileID 46
    // Two rows arrive above: the fourth row is now another one.
    test::writeCatalogue(folder.folder().catalogueDatabase(),
        { test::sampleRow(90, QStringLiteral("New A.mp3")), test::sampleRow(91, QStringLiteral("New B.mp3")) });
    // The refresh rereads the view. Rows 91 and 90 now come first, so row 3 no longer holds FileID
    // 46.
    grids.refresh();
    EXPECT_EQ(grids.model()->rowCount(), kRows + 2);
    // The position is kept, not the record. Index 3 stays current, which recNo reports as 4, and
    // the order 91, 90, 49, 48 puts FileID 48 there.
    EXPECT_EQ(data.qry1()->recNo(), 4);
    EXPECT_EQ(data.qry1()->current()->fileId, 48);
    EXPECT_EQ(grids.selection()->currentIndex().row(), 3);
    // After the refresh all three grids must paint again.
    for (skin::FixedRowGrid *grid : grids.grids())
        EXPECT_TRUE(grid->updatesEnabled());
}

TEST_F(CatalogueGridsTest, TheThreeGridsShareOneCurrentRowAndScrollTogether)
{
    // The grids come in a fixed order: new marks, download marks, then the list. All three share
    // one selection model, which carries the current row.
    ASSERT_EQ(grids.grids(), (QList<skin::FixedRowGrid *> { grids.newMarks(), grids.downloadMarks(), grids.list() }));
    for (skin::FixedRowGrid *grid : grids.grids())
        EXPECT_EQ(grid->selectionModel(), grids.selection());

    // A row chosen in a marker grid is the view's current row, and the other way round.
    grids.selection()->setCurrentIndex(grids.model()->index(2, CatalogueModel::IsNewColumn),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Choosing a cell in a marker column moves the data module's current index.
    EXPECT_EQ(data.qry1()->currentIndex(), 2);
    data.qry1()->setCurrentIndex(kRows - 1);
    EXPECT_EQ(grids.selection()->currentIndex().row(), kRows - 1);
    EXPECT_TRUE(grids.selection()->isRowSelected(kRows - 1, {}));

    // The panel is shown and exposed before scrolling, so the grids have their on-screen heights
    // when the scroll values are set.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    grids.list()->verticalScrollBar()->setValue(5);
    EXPECT_EQ(grids.newMarks()->verticalScrollBar()->value(), 5);
    EXPECT_EQ(grids.downloadMarks()->verticalScrollBar()->value(), 5);
    // Scrolling works both ways: a marker grid drives the list, just as the list drives the
    // markers.
    grids.newMarks()->verticalScrollBar()->setValue(2);
    EXPECT_EQ(grids.list()->verticalScrollBar()->value(), 2);
}

TEST_F(CatalogueGridsTest, TheListsKeysGoToTheEndsAndAskToPlayOrPause)
{
    QSignalSpy activated(&grids, &client::CatalogueGrids::rowActivated);
    QSignalSpy paused(&grids, &client::CatalogueGrids::pauseOrResumeRequested);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // End and Home reach the last and first of the 40 rows, and Down steps by one. None of these
    // keys activates a row.
    QTest::keyClick(grids.list(), Qt::Key_End);
    EXPECT_EQ(data.qry1()->currentIndex(), kRows - 1);
    QTest::keyClick(grids.list(), Qt::Key_Home);
    EXPECT_EQ(data.qry1()->currentIndex(), 0);
    QTest::keyClick(grids.list(), Qt::Key_Down);
    EXPECT_EQ(data.qry1()->currentIndex(), 1);
    EXPECT_TRUE(activated.isEmpty());

    // Return and keypad Enter each activate once, and both name the list as the sender.
    QTest::keyClick(grids.list(), Qt::Key_Return);
    QTest::keyClick(grids.list(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(0).at(0).value<QObject *>(), grids.list());
    QTest::keyClick(grids.list(), Qt::Key_Space);
    EXPECT_EQ(paused.count(), 1);
    // With a modifier the keys are not the list's.
    QTest::keyClick(grids.list(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(activated.count(), 2);

    // A double-click on any of the grids asks the same, naming that grid.
    emit grids.downloadMarks()->doubleClicked(grids.model()->index(1, CatalogueModel::FileStateColumn));
    ASSERT_EQ(activated.count(), 3);
    EXPECT_EQ(activated.at(2).at(0).value<QObject *>(), grids.downloadMarks());
    EXPECT_EQ(data.qry1()->currentIndex(), 1);
}

TEST_F(CatalogueGridsTest, RowsAnotherProgramCommitsShowWithoutARefreshOfOurOwn)
{
    data.qry1()->setCurrentIndex(1);
    test::writeCatalogue(folder.folder().catalogueDatabase(), { test::sampleRow(95, QStringLiteral("Merged.mp3")) });
    // No refresh is called here. qWaitFor keeps processing events until the model shows 41 rows or
    // the patience limit runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grids.model()->rowCount() == kRows + 1; }, tunelix::test::kPatienceMs));
    // FileID 95 is the newest, so it goes to the top, while index 1 stays current.
    EXPECT_EQ(visibleIds().front(), 95);
    EXPECT_EQ(data.qry1()->recNo(), 2); // the ordinal row stays
    for (skin::FixedRowGrid *grid : grids.grids())
        EXPECT_TRUE(grid->updatesEnabled());
}

TEST_F(CatalogueGridsTest, AShorterListKeepsTheGridsLinedUp)
{
    // All three grids take the list's new height and keep its top edge, so their rows stay level.
    grids.setListHeight(120);
    for (skin::FixedRowGrid *grid : grids.grids()) {
        EXPECT_EQ(grid->height(), 120);
        EXPECT_EQ(grid->y(), grids.list()->y());
    }
}

} // namespace
