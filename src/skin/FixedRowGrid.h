#pragma once

#include <QAbstractItemView>
#include <QList>

namespace tunelix::skin {

// A table of rows that all have one height, drawn and driven as QTableView draws and
// drives a table without headers, grid lines or spans: the same cells through the item
// delegate, the same keys (arrows, Page Up/Down, Ctrl+Home/End), one row per step of the
// vertical scroll bar, and the same table to a screen reader. It keeps nothing per row,
// so a model of a million rows costs what one of ten does; QTableView's row header keeps
// and walks a record for every row. Columns are either fixed or share the width the
// fixed ones leave. GUI thread only.
class FixedRowGrid : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit FixedRowGrid(QWidget *parent = nullptr);

    void setRowHeight(int pixels);
    int rowHeight() const { return m_rowHeight; }
    // The least height a table's row header lets its rows have with the grid's present
    // font: a line of the font and the style's header margins.
    int minimumRowHeight() const;

    void setColumnHidden(int column, bool hide);
    bool isColumnHidden(int column) const;
    // A fixed column keeps `width`; a stretched one takes its share of what is left.
    void setColumnWidth(int column, int width);
    void setColumnStretched(int column, bool stretched);
    int columnWidth(int column) const;
    int columnViewportPosition(int column) const;
    int columnAt(int x) const;

    // The row at viewport position `y` (rows above and below the viewport included), or
    // -1 beyond the rows; the viewport position of a row's top.
    int rowAt(int y) const;
    int rowViewportPosition(int row) const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void setModel(QAbstractItemModel *model) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    struct Column
    {
        bool hidden = false;
        bool stretched = false;
        int width = 100; // fixed width
        int position = 0; // laid out
        int shown = 0; // laid out width
    };
    int rowCount() const;
    int columnCount() const;
    Column &column(int c);
    void layOutColumns();
    void countChanged();
    int topRow() const;
    // The viewport's top in the rows' pixels.
    qint64 offset() const;
    int rowsInViewport() const;
    // The child number of a cell in the table a screen reader sees.
    int accessibleChild(const QModelIndex &index) const;
    QModelIndex cell(int row, int column) const;

    int m_rowHeight = 18;
    QList<Column> m_columns;
    int m_laidOutWidth = -1;
    bool m_scrollToCurrentOnShow = false;
};

} // namespace tunelix::skin
