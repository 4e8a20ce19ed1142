#pragma once

#include <QAccessibleWidget>

#include <unordered_map>

namespace tunelix::skin {

class FixedRowGrid;

// A FixedRowGrid as a screen reader sees it: a table of its model's rows and columns,
// its cells read, selected and followed as Qt's own table views offer them (the text of
// each cell, selected and focused states, the current cell as the focused child, the
// toggle action). Cells are made as they are asked for and forgotten when the model
// changes. GUI thread only.
class FixedRowGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit FixedRowGridAccessible(FixedRowGrid *grid);
    ~FixedRowGridAccessible() override;

    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int columnCount() const override;
    int rowCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // The number of a cell among the table's children.
    static int childIndex(int row, int column, int columns) { return row * columns + column; }

private:
    FixedRowGrid *grid() const;
    void forgetCells();

    mutable std::unordered_map<int, QAccessible::Id> m_cells;
};

// Makes every FixedRowGrid such a table; run by the grid itself, once.
void installFixedRowGridAccessible();

} // namespace tunelix::skin
