// The grid of fixed rows beside the table view the client's grids used to be, set up as
// the client set it up: the same pixels, the same scroll bar, the same current row and
// scroll position after every key, click and turn of the wheel, and the same table to a
// screen reader.
#include "skin/FixedRowGrid.h"

#include "skin/Artwork.h"
#include "skin/PictureColumnDelegate.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tunelix::skin::FixedRowGrid;
using tunelix::skin::PictureColumnDelegate;

namespace {

// This is the table view's fixed row height and the smallest row height the grid is given. With
// it, y 17 is still row 0, y 18 is row 1, and a 340-pixel view holds 18 whole rows with 16 pixels
// left over.
constexpr int kRowHeight = 18;
// The delegate is built with this role, and the model answers picture columns only through it.
constexpr int kPictureRole = Qt::UserRole + 1;

// Five columns as the catalogue's: a picture, a picture, a name, a length, a picture.
class Rows : public QAbstractTableModel
{
public:
    explicit Rows(int rows)
        : m_rows(rows)
    {
    }
    // The table is flat: any valid parent has no rows and no columns.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const int r = index.row();
        switch (index.column()) {
        case 0:
        case 1:
        case 4:
            // The picture indexes run from 0 to 2 and shift with the row. For example, row 4 in
            // column 1 gives (4 + 1) % 3 = 2.
            return role == kPictureRole ? QVariant((r + index.column()) % 3) : QVariant();
        case 2:
            // The long name lets a stretched column that is narrower than the text show how each
            // view cuts it.
            return role == Qt::DisplayRole
                ? QVariant(QStringLiteral("Ringtone number %1 with a name long enough to be cut").arg(r))
                : QVariant();
        default:
            // Column 3 shows the row modulo 60, padded to two digits. Row 65 gives "0:05".
            return role == Qt::DisplayRole ? QVariant(QStringLiteral("0:%1").arg(r % 60, 2, 10, QLatin1Char('0')))
                                           : QVariant();
        }
    }
    // A reset makes every attached view drop what it holds and read the row count again.
    void setRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }

private:
    int m_rows;
};

// The diagonal line makes a shifted or scaled picture differ pixel by pixel from a correct one,
// which a plain fill would hide.
QPixmap swatch(const QColor &colour, int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(colour);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawLine(0, 0, w - 1, h - 1);
    return pm;
}

// Counts the distinct pixel values. A viewport with nothing painted has only its background, so
// the count is 1.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    }
    return int(seen.size());
}

struct Layout
{
    QSize size;
    // These are column numbers of the five-column model. Any column not listed is hidden.
    QList<int> shown; // shown columns
    QList<int> stretched;
    QList<std::pair<int, int>> fixed; // column, width
    // The vertical scroll bar is either always on or always off. The horizontal one is always off.
    bool scrollBar;
};

// The main list and a marker column, as the window lays them out.
const Layout kList { { 286, 340 }, { 2, 3, 4 }, { 2 }, { { 3, 42 }, { 4, 56 } }, true };
// A marker grid is 40 pixels wide and shows only column 0, stretched to fill it, with no scroll
// bar.
const Layout kMarkers { { 40, 340 }, { 0 }, { 0 }, {}, false };

// Applies the settings both view classes share, so the comparison only sees differences that come
// from the classes themselves.
void setUpCommon(QAbstractItemView *view, QAbstractItemModel *model, QAbstractItemDelegate *delegate, const Layout &l)
{
    view->resize(l.size);
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setFrameShape(QFrame::NoFrame);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(l.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Keys reach both views alike without focus; a view that takes the focus makes its
    // first cell current, so the one with the focus would be ahead of the other.
    view->setFocusPolicy(Qt::NoFocus);
    view->setTabKeyNavigation(false);
    // Both views get the same base, window and text colours, so their grabbed pixels can be
    // compared exactly.
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, QColor(238, 244, 252));
    pal.setColor(QPalette::Window, QColor(238, 244, 252));
    pal.setColor(QPalette::Text, QColor(27, 42, 65));
    view->setPalette(pal);
}

// A window with the client's font, which the grids' row height follows.
std::unique_ptr<QWidget> window(const Layout &l)
{
    auto w = std::make_unique<QWidget>();
    w->setFont(tunelix::skin::uiFont(11));
    w->resize(l.size);
    return w;
}

// The table view as the client set up its grids.
std::unique_ptr<QTableView> tableView(
    QWidget *parent, QAbstractItemModel *model, QAbstractItemDelegate *delegate, const Layout &l)
{
    // Configures the table through its headers: no grid lines or headers, fixed 18-pixel rows, and
    // the layout's hidden, stretched and fixed-width columns.
    auto view = std::make_unique<QTableView>(parent);
    setUpCommon(view.get(), model, delegate, l);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->horizontalHeader()->hide();
    // The minimum section size is lowered to 4 so that no column is held above the width the
    // layout gives it.
    view->horizontalHeader()->setMinimumSectionSize(4);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // The view's own font, 13, replaces the window's 11 for the drawn rows.
    view->setFont(tunelix::skin::uiFont(13));
    for (int c = 0; c < 5; ++c)
        view->setColumnHidden(c, !l.shown.contains(c));
    for (int c : l.stretched)
        view->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    for (auto [c, w] : l.fixed) {
        view->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        view->horizontalHeader()->resizeSection(c, w);
    }
    return view;
}

std::unique_ptr<FixedRowGrid> fixedRowGrid(
    QWidget *parent, QAbstractItemModel *model, QAbstractItemDelegate *delegate, const Layout &l)
{
    // Applies the same layout as tableView through FixedRowGrid's own setters for row height,
    // hidden, stretched and fixed-width columns.
    auto view = std::make_unique<FixedRowGrid>(parent);
    setUpCommon(view.get(), model, delegate, l);
    // The row height is 18 unless the grid needs more. A minimumRowHeight of 20, for example,
    // would give 20-pixel rows.
    view->setRowHeight(std::max(kRowHeight, view->minimumRowHeight()));
    view->setFont(tunelix::skin::uiFont(13));
    for (int c = 0; c < 5; ++c)
        view->setColumnHidden(c, !l.shown.contains(c));
    for (int c : l.stretched)
        view->setColumnStretched(c, true);
    for (auto [c, w] : l.fixed)
        view->setColumnWidth(c, w);
    return view;
}

// Each test runs with 0, 1, 18, 19 and 1000 rows.
class FixedRowGridBesideTable : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // Columns 0, 1 and 4 each get two pictures of their own size, so a picture drawn in the
        // wrong column or size changes the pixels.
        delegate.setPictureList(0, { swatch(Qt::red, 14, 12), swatch(Qt::green, 14, 12) });
        delegate.setPictureList(1, { swatch(Qt::blue, 9, 9), swatch(Qt::yellow, 9, 9) });
        delegate.setPictureList(4, { swatch(Qt::magenta, 50, 10), swatch(Qt::cyan, 50, 10) });
    }

    void build(const Layout &l)
    {
        // The views are released before their windows are replaced. Replacing a window first would
        // delete a child view that a unique_ptr still owns.
        grid.reset();
        table.reset();
        for (auto &holder : holders)
            holder = window(l);
        // The table and the grid sit in two separate windows of the same size, so neither covers
        // the other.
        table = tableView(holders[0].get(), &model, &delegate, l);
        grid = fixedRowGrid(holders[1].get(), &model, &delegate, l);
        for (auto &holder : holders) {
            holder->show();
            // Grabs are only taken from exposed windows, so the compared pixels are the ones
            // actually painted.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
        }
    }

    std::vector<QAbstractItemView *> views() const { return { table.get(), grid.get() }; }

    // Both views at the same place: the same scroll bar, current cell and pixels.
    void expectAlike(const std::string &when)
    {
        // Pending layout and scroll work is processed before comparing.
        QApplication::processEvents();
        const QScrollBar *a = table->verticalScrollBar();
        const QScrollBar *b = grid->verticalScrollBar();
        EXPECT_EQ(b->minimum(), a->minimum()) << when;
        EXPECT_EQ(b->maximum(), a->maximum()) << when;
        EXPECT_EQ(b->pageStep(), a->pageStep()) << when;
        EXPECT_EQ(b->singleStep(), a->singleStep()) << when;
        EXPECT_EQ(b->value(), a->value()) << when;
        EXPECT_EQ(grid->currentIndex(), table->currentIndex()) << when;
        EXPECT_EQ(grid->selectionModel()->selectedRows(), table->selectionModel()->selectedRows()) << when;
        // The y values cover the first row, the 17/18 boundary between rows 0 and 1, the middle
        // and the last pixel line. The x values reach across the shown columns.
        for (int y : { 0, 17, 18, 100, 339 }) {
            EXPECT_EQ(grid->rowAt(y), table->rowAt(y)) << when << " at y " << y;
            for (int x : { 0, 20, 150, 200, 230, 260 })
                EXPECT_EQ(grid->indexAt({ x, y }), table->indexAt({ x, y })) << when << " at " << x << "," << y;
        }
        const QImage ta = table->viewport()->grab().toImage();
        const QImage tb = grid->viewport()->grab().toImage();
        EXPECT_EQ(ta.size(), tb.size()) << when;
        // QImage equality compares every pixel, so a single differing pixel fails the check.
        EXPECT_TRUE(ta == tb) << when << ": the pixels differ";
        // Rows painted, not two empty pictures alike.
        EXPECT_EQ(colours(tb) > 1, model.rowCount() > 0) << when;
    }

    Rows model { GetParam() };
    PictureColumnDelegate delegate { kPictureRole };
    std::unique_ptr<QWidget> holders[2]; // the windows, before the views they hold
    std::unique_ptr<QTableView> table;
    std::unique_ptr<FixedRowGrid> grid;
};

TEST_P(FixedRowGridBesideTable, LooksAndScrollsAlike)
{
    for (const Layout &l : { kList, kMarkers }) {
        build(l);
        expectAlike("at the start");
        // QScrollBar clamps setValue to its range, so 1000 and 999999 test both views at their
        // maximum. The value 0 then returns them to the top.
        for (int value : { 1, 7, 1000, 3, 999999, 0 }) {
            table->verticalScrollBar()->setValue(value);
            grid->verticalScrollBar()->setValue(value);
            expectAlike("scrolled to " + std::to_string(value));
        }
        // With 0 or 1 rows, some of these rows lie outside the model. model.index then gives an
        // invalid index, and both views receive it alike.
        for (int row : { 0, 5, GetParam() / 2, GetParam() - 1 }) {
            const QModelIndex cell = model.index(row, 2);
            for (QAbstractItemView *view : views()) {
                view->selectionModel()->setCurrentIndex(
                    cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                view->scrollTo(cell);
            }
            expectAlike("row " + std::to_string(row) + " current");
        }
        // Shorter views, down to less than a row.
        for (int height : { 100, 37, 10 }) {
            table->resize(l.size.width(), height);
            grid->resize(l.size.width(), height);
            expectAlike("height " + std::to_string(height));
        }
    }
}

TEST_P(FixedRowGridBesideTable, KeysMoveAlike)
{
    build(kList);
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        { Qt::Key_Down, Qt::NoModifier },
        { Qt::Key_Down, Qt::NoModifier },
        { Qt::Key_PageDown, Qt::NoModifier },
        { Qt::Key_PageDown, Qt::NoModifier },
        { Qt::Key_Up, Qt::NoModifier },
        { Qt::Key_Right, Qt::NoModifier },
        { Qt::Key_Right, Qt::NoModifier },
        { Qt::Key_Right, Qt::NoModifier },
        { Qt::Key_Left, Qt::NoModifier },
        { Qt::Key_End, Qt::NoModifier },
        { Qt::Key_Home, Qt::NoModifier },
        { Qt::Key_End, Qt::ControlModifier },
        { Qt::Key_PageUp, Qt::NoModifier },
        { Qt::Key_Down, Qt::NoModifier },
        { Qt::Key_Down, Qt::NoModifier },
        { Qt::Key_PageDown, Qt::NoModifier },
        { Qt::Key_Up, Qt::NoModifier },
        { Qt::Key_PageUp, Qt::NoModifier },
        { Qt::Key_PageUp, Qt::NoModifier },
        { Qt::Key_Home, Qt::ControlModifier },
        { Qt::Key_Up, Qt::NoModifier },
        { Qt::Key_PageUp, Qt::NoModifier },
    };
    // From no current cell, from a shown column and from a column this view hides (the
    // other grids share the current cell).
    for (const QModelIndex &start : { QModelIndex(), model.index(GetParam() / 3, 2), model.index(1, 0) }) {
        // The starts are: no current cell, a cell in the stretched name column, and a cell in
        // column 0, which kList hides. With too few rows, the later starts are invalid indexes.
        for (QAbstractItemView *view : views()) {
            view->selectionModel()->setCurrentIndex(
                start, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // Both views start each sequence from the top.
            view->verticalScrollBar()->setValue(0);
        }
        int step = 0;
        for (const auto &k : keys) {
            // Each key goes straight to the view, since neither view takes focus. After every key
            // both views are checked again, so a difference is reported at the step where it first
            // appears.
            QTest::keyClick(table.get(), k.key, k.modifiers);
            QTest::keyClick(grid.get(), k.key, k.modifiers);
            expectAlike("from row " + std::to_string(start.row()) + ", key " + std::to_string(step++));
        }
    }
}

TEST_P(FixedRowGridBesideTable, ClicksAndTheWheelMoveAlike)
{
    build(kList);
    // With 18-pixel rows, y 5, 40, 300 and 339 fall in rows 0, 2, 16 and 18. Row 18 exists with 19
    // rows but not with 18, where the click lands below the last row.
    const QPoint clicks[] = { { 100, 5 }, { 100, 40 }, { 250, 300 }, { 100, 339 } };
    for (const QPoint &at : clicks) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        expectAlike("clicked at " + std::to_string(at.y()));
    }
    // Each wheel notch is 120 units. Negative values scroll down, and -360 is three notches at
    // once.
    for (int turn : { -120, -120, -360, 120, -240 }) {
        for (QAbstractItemView *view : views()) {
            // The event carries no pixel delta, only an angle delta, so both views scroll by whole
            // wheel steps.
            QWheelEvent wheel(QPointF(100, 100), QPointF(view->viewport()->mapToGlobal(QPoint(100, 100))), QPoint(),
                QPoint(0, turn), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // The event goes to the viewport, where the views handle the wheel.
            QApplication::sendEvent(view->viewport(), &wheel);
        }
        expectAlike("wheel " + std::to_string(turn));
    }
}

TEST_P(FixedRowGridBesideTable, AScreenReaderReadsTheSameCells)
{
    build(kList);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(table.get());
    QAccessibleInterface *b = QAccessible::queryAccessibleInterface(grid.get());
    // Both views must offer the table interface before their cells can be compared.
    ASSERT_TRUE(a && b && a->tableInterface() && b->tableInterface());
    EXPECT_EQ(b->role(), a->role());
    EXPECT_EQ(b->tableInterface()->rowCount(), a->tableInterface()->rowCount());
    EXPECT_EQ(b->tableInterface()->columnCount(), a->tableInterface()->columnCount());
    for (int row : { 0, 1, GetParam() / 2, GetParam() - 1 }) {
        // Rows outside the model are skipped. With 0 rows nothing is read, and with 1 row only row
        // 0 is read.
        if (row < 0 || row >= GetParam())
            continue;
        // Columns hidden in kList are read as well, so both views must expose all five columns.
        for (int c = 0; c < 5; ++c) {
            QAccessibleInterface *ca = a->tableInterface()->cellAt(row, c);
            QAccessibleInterface *cb = b->tableInterface()->cellAt(row, c);
            ASSERT_TRUE(ca && cb);
            EXPECT_EQ(cb->text(QAccessible::Name), ca->text(QAccessible::Name)) << row << "," << c;
            EXPECT_EQ(cb->role(), ca->role());
            EXPECT_EQ(cb->tableCellInterface()->rowIndex(), row);
            EXPECT_EQ(cb->tableCellInterface()->columnIndex(), c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FixedRowGridBesideTable, ::testing::Values(0, 1, 18, 19, 1000));

// A million rows: the last row is reached, and the scroll range follows the rows.
TEST(FixedRowGrid, AMillionRowsScrollToTheLastRow)
{
    // A million rows check that the grid's scroll range and row lookup stay exact at this size.
    Rows model(1000000);
    PictureColumnDelegate delegate(kPictureRole);
    auto holder = window(kList);
    auto grid = fixedRowGrid(holder.get(), &model, &delegate, kList);
    holder->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
    grid->selectionModel()->setCurrentIndex(model.index(0, 2), QItemSelectionModel::ClearAndSelect);
    // Control+End goes from row 0 straight to the last row.
    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), 999999);
    // The scroll value counts rows. With 18-pixel rows in a 340-pixel viewport, 18 whole rows fit,
    // so the top row is 999999 − 18 + 1 = 999982.
    EXPECT_EQ(grid->verticalScrollBar()->value(), 999999 - grid->viewport()->height() / grid->rowHeight() + 1);
    EXPECT_EQ(grid->rowAt(grid->viewport()->height() - 1), 999999);
    EXPECT_GE(grid->rowHeight(), kRowHeight);
    // A y just below the viewport lies past the last drawn row and gives -1.
    EXPECT_EQ(grid->rowAt(grid->viewport()->height()), -1);
    model.setRows(2000000);
    // After a reset to two million rows, the maximum is the row count minus the whole rows shown.
    // With 18 rows shown that is 1999982.
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 2000000 - grid->viewport()->height() / grid->rowHeight());

    // Another model: the grid follows it alone; the same model again changes nothing.
    Rows other(50);
    grid->setModel(&other);
    // Setting the same model a second time must leave the grid as it was.
    grid->setModel(&other);
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 50 - grid->viewport()->height() / grid->rowHeight());
    model.setRows(10);
    // Changes to the model the grid has left must not reach it, so the maximum still follows the
    // 50 rows (50 − 18 = 32 with 18 rows shown).
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 50 - grid->viewport()->height() / grid->rowHeight());
    other.setRows(3000);
    // A reset of the current model moves the range, to 3000 − 18 = 2982 with 18 rows shown.
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 3000 - grid->viewport()->height() / grid->rowHeight());
    EXPECT_EQ(grid->model()->rowCount(), 3000);
}

} // namespace
