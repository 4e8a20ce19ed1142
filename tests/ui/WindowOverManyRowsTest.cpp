// The main window over a catalogue of many pages of rows: the grids show what the view
// reads page by page, the End key and the scroll bar reach the last row, and a search
// whose matches come in between events fills the grids in order.
#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/DisplayRules.h"
#include "catalogue/TxDataModule.h"
#include "client/CatalogueGrids.h"
#include "client/ClientContext.h"
#include "client/MainFrm.h"
#include "skin/FixedRowGrid.h"
#include "support/CatalogueBuilder.h"
#include "support/Patience.h"
#include "support/TempProgramFolder.h"
#include "support/WindowStandIns.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// Every third row is new: the new rows' view spans several pages too.
bool isNew(int i) { return i % 3 == 1; }

class WindowOverManyRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<CatalogueRow> rows;
        for (int i = 0; i < kRows; ++i) {
            rows.push_back(test::sampleRow(idOf(i), nameOf(i)));
            rows.back().isNew = isNew(i) ? 1 : 0;
        }
        test::writeCatalogue(folder.folder().catalogueDatabase(), rows);
        frm = std::make_unique<TmainFrm>(context, data, playback, downloads);
        frm->FormCreate();
        frm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    }

    // The name the main grid shows at `row`.
    QString shownName(int row) const
    {
        return frm->grids().list()->model()->index(row, CatalogueModel::FileNameColumn).data().toString();
    }

    // The first and last rows the main grid's viewport shows.
    std::pair<int, int> visibleRows() const
    {
        skin::FixedRowGrid *grid = frm->grids().list();
        return { grid->rowAt(0), grid->rowAt(grid->viewport()->height() - 1) };
    }

    // The current row everywhere: the view's, the grids' (and their one selected row), its
    // row of the catalogue, and shown in the list.
    void expectCurrent(int row, const std::string &after)
    {
        EXPECT_EQ(data.qry1()->currentIndex(), row) << after;
        EXPECT_EQ(frm->grids().list()->currentIndex().row(), row) << after;
        const QModelIndexList selected = frm->grids().selection()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << after;
        EXPECT_EQ(selected.front().row(), row) << after;
        ASSERT_NE(data.qry1()->current(), nullptr) << after;
        EXPECT_EQ(data.qry1()->current()->fileId, idOf(kRows - 1 - row)) << after;
        const auto [top, bottom] = visibleRows();
        EXPECT_LE(top, row) << after;
        EXPECT_GE(bottom, row) << after;
        for (skin::FixedRowGrid *marker : { frm->grids().newMarks(), frm->grids().downloadMarks() })
            EXPECT_EQ(marker->verticalScrollBar()->value(), frm->grids().list()->verticalScrollBar()->value()) << after;
    }

    test::TempProgramFolder folder;
    client::ClientContext context { folder.folder(), {}, playback::OutputMode::Silent };
    TTxDataModule data { folder.folder().catalogueDatabase() };
    test::StandInPlayback playback;
    test::StandInDownloads downloads;
    std::unique_ptr<TmainFrm> frm;
};

TEST_F(WindowOverManyRows, TheEndKeyAndTheScrollBarReachTheLastRow)
{
    ASSERT_EQ(frm->grids().list()->model()->rowCount(), kRows);
    EXPECT_EQ(shownName(0), displayFileName(nameOf(kRows - 1)));

    QTest::keyClick(frm->grids().list(), Qt::Key_End);
    EXPECT_EQ(data.qry1()->currentIndex(), kRows - 1);
    EXPECT_EQ(data.qry1()->current()->fileId, idOf(0));
    EXPECT_EQ(frm->grids().list()->currentIndex().row(), kRows - 1);
    EXPECT_EQ(visibleRows().second, kRows - 1);
    EXPECT_EQ(shownName(kRows - 1), displayFileName(nameOf(0)));

    QTest::keyClick(frm->grids().list(), Qt::Key_Home);
    EXPECT_EQ(visibleRows().first, 0);
    QScrollBar *bar = frm->grids().list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    frm->grids().list()->viewport()->repaint();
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

// Page by page through each view, top to bottom: every row shown (and read out to a
// screen reader) is the view's row of that place, in the view's order, across the pages
// the view reads.
TEST_F(WindowOverManyRows, EveryViewShowsItsRowsInOrderOnEveryPage)
{
    std::vector<int> all;
    std::vector<int> fresh;
    std::vector<int> bells;
    for (int i = kRows - 1; i >= 0; --i) {
        all.push_back(i);
        if (isNew(i))
            fresh.push_back(i);
        if (i % 7)
            bells.push_back(i);
    }
    const struct
    {
        const char *what;
        std::function<void()> open;
        const std::vector<int> &rows;
    } views[] = {
        { "new rows", [&] { frm->seToolBarEx1Change(nullptr, 2); }, fresh },
        { "all rows", [&] { frm->seToolBarEx1Change(nullptr, 3); }, all },
        { "search",
            [&] {
                frm->searchEdit()->setText(QStringLiteral("bell"));
                frm->FindFileExecute(frm->searchEdit());
                const QDeadlineTimer patience(test::kPatienceMs);
                while (data.qry1()->searching() && !patience.hasExpired())
                    QTest::qWait(20);
            },
            bells },
    };
    for (const auto &view : views) {
        view.open();
        ASSERT_FALSE(data.qry1()->searching());
        ASSERT_GT(view.rows.size(), size_t(2 * CatalogueRecordSet::kPageRows)) << view.what;
        ASSERT_EQ(frm->grids().list()->model()->rowCount(), static_cast<int>(view.rows.size())) << view.what;
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(frm->grids().list());
        ASSERT_TRUE(reader && reader->tableInterface());
        EXPECT_EQ(reader->tableInterface()->rowCount(), static_cast<int>(view.rows.size())) << view.what;

        QScrollBar *bar = frm->grids().list()->verticalScrollBar();
        bar->setValue(0);
        int seen = 0;
        for (;;) {
            frm->grids().list()->viewport()->repaint();
            const auto [top, bottom] = visibleRows();
            ASSERT_GE(top, 0);
            for (int row = top; row <= bottom; ++row) {
                const QString expected = displayFileName(nameOf(view.rows[row]));
                ASSERT_EQ(shownName(row), expected) << view.what << " row " << row;
                QAccessibleInterface *cell = reader->tableInterface()->cellAt(row, CatalogueModel::FileNameColumn);
                ASSERT_TRUE(cell);
                ASSERT_EQ(cell->text(QAccessible::Name), expected) << view.what << " row " << row;
                seen = std::max(seen, row + 1);
            }
            if (bar->value() == bar->maximum())
                break;
            bar->setValue(bar->value() + bar->pageStep());
        }
        EXPECT_EQ(seen, static_cast<int>(view.rows.size())) << view.what;
    }
}

// The keys move the one current row across the pages the view reads: the view, the grids
// and the selection agree after every key, and the row stays in sight.
TEST_F(WindowOverManyRows, KeysAcrossPagesKeepTheCurrentRowAndItsSelection)
{
    skin::FixedRowGrid *grid = frm->grids().list();
    const int page = grid->viewport()->height() / grid->rowHeight();
    int row = CatalogueRecordSet::kPageRows - 2;
    data.qry1()->setCurrentIndex(row);
    expectCurrent(row, "set");
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int move; // rows; kRows: to the last row, -kRows: to the first
    } keys[] = {
        { Qt::Key_Down, Qt::NoModifier, 1 },
        { Qt::Key_Down, Qt::NoModifier, 1 },
        { Qt::Key_Down, Qt::NoModifier, 1 },
        { Qt::Key_Up, Qt::NoModifier, -1 },
        { Qt::Key_Up, Qt::NoModifier, -1 },
        { Qt::Key_PageDown, Qt::NoModifier, page },
        { Qt::Key_PageDown, Qt::NoModifier, page },
        { Qt::Key_PageUp, Qt::NoModifier, -page },
        { Qt::Key_End, Qt::NoModifier, kRows },
        { Qt::Key_Up, Qt::NoModifier, -1 },
        { Qt::Key_Down, Qt::NoModifier, 1 },
        { Qt::Key_Down, Qt::NoModifier, 0 },
        { Qt::Key_PageDown, Qt::NoModifier, 0 },
        { Qt::Key_Home, Qt::NoModifier, -kRows },
        { Qt::Key_Up, Qt::NoModifier, 0 },
        { Qt::Key_End, Qt::ControlModifier, kRows },
        { Qt::Key_PageUp, Qt::NoModifier, -page },
        { Qt::Key_Home, Qt::ControlModifier, -kRows },
    };
    int step = 0;
    for (const auto &k : keys) {
        QTest::keyClick(grid, k.key, k.modifiers);
        row = std::clamp(row + k.move, 0, kRows - 1);
        expectCurrent(row, "key " + std::to_string(step++));
    }
    EXPECT_EQ(shownName(kRows - 1), displayFileName(nameOf(0)));
}

// No grid carries a row header (QTableView's keeps a record per row of the catalogue and
// walks them all whenever the view is read again).
TEST_F(WindowOverManyRows, TheGridsKeepNoRowHeader)
{
    for (QWidget *grid :
        std::initializer_list<QWidget *> { frm->grids().list(), frm->grids().newMarks(), frm->grids().downloadMarks() })
        EXPECT_TRUE(grid->findChildren<QHeaderView *>().isEmpty()) << grid->accessibleName().toStdString();
}

TEST_F(WindowOverManyRows, ASearchTypedFillsTheGridsInOrderAsItsRowsAreFound)
{
    frm->searchEdit()->setFocus();
    QTest::keyClicks(frm->searchEdit(), QStringLiteral("echo"));
    QTest::keyClick(frm->searchEdit(), Qt::Key_Return);
    EXPECT_GT(frm->grids().list()->model()->rowCount(), 0); // the first rows at once
    const QDeadlineTimer patience(test::kPatienceMs);
    while (data.qry1()->searching() && !patience.hasExpired())
        QTest::qWait(20);
    ASSERT_FALSE(data.qry1()->searching());

    std::vector<int> expected;
    for (int i = kRows - 1; i >= 0; --i) {
        if (i % 7 == 0)
            expected.push_back(i);
    }
    ASSERT_EQ(frm->grids().list()->model()->rowCount(), static_cast<int>(expected.size()));
    for (size_t row = 0; row < expected.size(); ++row)
        ASSERT_EQ(shownName(static_cast<int>(row)), displayFileName(nameOf(expected[row]))) << row;
    EXPECT_EQ(frm->grids().list()->currentIndex().row(), 0);
    QTest::keyClick(frm->grids().list(), Qt::Key_End);
    EXPECT_EQ(data.qry1()->current()->fileId, idOf(0));
}

} // namespace
