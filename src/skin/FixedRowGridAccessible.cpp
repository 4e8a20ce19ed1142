#include "skin/FixedRowGridAccessible.h"

#include "skin/FixedRowGrid.h"

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

namespace tunelix::skin {

namespace {

class Cell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    Cell(FixedRowGrid *grid, const QModelIndex &index)
        : m_grid(grid)
        , m_index(index)
    {
    }

    bool isValid() const override { return m_grid && m_index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    void setText(QAccessible::Text, const QString &) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r = m_grid->visualRect(m_index);
        if (!r.isNull()) {
            r.translate(m_grid->viewport()->mapTo(m_grid.data(), QPoint(0, 0)));
            r.translate(m_grid->mapToGlobal(QPoint(0, 0)));
        }
        return r;
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        QRect shown = m_grid->rect();
        shown.translate(m_grid->mapToGlobal(QPoint(0, 0)));
        if (!shown.intersects(rect()))
            st.invisible = true;
        const QItemSelectionModel *selection = m_grid->selectionModel();
        if (selection && selection->isSelected(m_index))
            st.selected = true;
        if (selection && selection->currentIndex() == m_index)
            st.focused = true;
        const QVariant check = m_index.data(Qt::CheckStateRole);
        if (check.toInt() == Qt::Checked)
            st.checked = true;
        const Qt::ItemFlags flags = m_index.flags();
        if ((flags & Qt::ItemIsUserCheckable) && check.isValid())
            st.checkable = true;
        if (flags & Qt::ItemIsSelectable) {
            st.selectable = true;
            st.focusable = true;
            if (m_grid->selectionMode() == QAbstractItemView::MultiSelection)
                st.multiSelectable = true;
            if (m_grid->selectionMode() == QAbstractItemView::ExtendedSelection)
                st.extSelectable = true;
        }
        if (flags & Qt::ItemIsEditable)
            st.editable = true;
        return st;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    bool isSelected() const override
    {
        return isValid() && m_grid->selectionModel() && m_grid->selectionModel()->isSelected(m_index);
    }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface: toggling selects the cell's row or clears it.
    QStringList actionNames() const override { return { toggleAction() }; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name != toggleAction() || !isValid())
            return;
        QAccessibleInterface *owner = parent();
        QAccessibleTableInterface *cells = owner ? owner->tableInterface() : nullptr;
        if (!cells)
            return;
        if (isSelected())
            cells->unselectRow(m_index.row());
        else
            cells->selectRow(m_index.row());
    }

private:
    QPointer<FixedRowGrid> m_grid;
    QPersistentModelIndex m_index;
};

} // namespace

FixedRowGridAccessible::FixedRowGridAccessible(FixedRowGrid *grid)
    : QAccessibleWidget(grid, QAccessible::Table)
{
}

FixedRowGridAccessible::~FixedRowGridAccessible() { forgetCells(); }

FixedRowGrid *FixedRowGridAccessible::grid() const { return static_cast<FixedRowGrid *>(widget()); }

void *FixedRowGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int FixedRowGridAccessible::rowCount() const
{
    const QAbstractItemModel *model = grid()->model();
    return model ? model->rowCount(grid()->rootIndex()) : 0;
}

int FixedRowGridAccessible::columnCount() const
{
    const QAbstractItemModel *model = grid()->model();
    return model ? model->columnCount(grid()->rootIndex()) : 0;
}

int FixedRowGridAccessible::childCount() const { return rowCount() * columnCount(); }

QAccessibleInterface *FixedRowGridAccessible::cellAt(int row, int column) const
{
    const int columns = columnCount();
    if (row < 0 || column < 0 || row >= rowCount() || column >= columns)
        return nullptr;
    return child(childIndex(row, column, columns));
}

QAccessibleInterface *FixedRowGridAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    if (const auto known = m_cells.find(index); known != m_cells.end()) {
        if (QAccessibleInterface *cell = QAccessible::accessibleInterface(known->second); cell && cell->isValid())
            return cell;
        m_cells.erase(known);
    }
    const QModelIndex cell = grid()->model()->index(index / columns, index % columns, grid()->rootIndex());
    if (!cell.isValid())
        return nullptr;
    auto *iface = new Cell(grid(), cell);
    m_cells[index] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

int FixedRowGridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || child->parent() != this)
        return -1;
    const QAccessibleTableCellInterface *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface();
    return cell ? childIndex(cell->rowIndex(), cell->columnIndex(), columnCount()) : -1;
}

QAccessibleInterface *FixedRowGridAccessible::childAt(int x, int y) const
{
    const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = grid()->indexAt(at);
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *FixedRowGridAccessible::focusChild() const
{
    const QModelIndex current = grid()->currentIndex();
    return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
}

int FixedRowGridAccessible::selectedCellCount() const
{
    return grid()->selectionModel() ? int(grid()->selectionModel()->selectedIndexes().size()) : 0;
}

QList<QAccessibleInterface *> FixedRowGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    if (!grid()->selectionModel())
        return cells;
    for (const QModelIndex &index : grid()->selectionModel()->selectedIndexes()) {
        if (QAccessibleInterface *cell = cellAt(index.row(), index.column()))
            cells << cell;
    }
    return cells;
}

QString FixedRowGridAccessible::columnDescription(int column) const
{
    const QAbstractItemModel *model = grid()->model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

QString FixedRowGridAccessible::rowDescription(int row) const
{
    const QAbstractItemModel *model = grid()->model();
    return model ? model->headerData(row, Qt::Vertical).toString() : QString();
}

int FixedRowGridAccessible::selectedColumnCount() const { return int(selectedColumns().size()); }

int FixedRowGridAccessible::selectedRowCount() const { return int(selectedRows().size()); }

QList<int> FixedRowGridAccessible::selectedColumns() const
{
    QList<int> columns;
    if (const QItemSelectionModel *selection = grid()->selectionModel()) {
        for (const QModelIndex &index : selection->selectedColumns())
            columns << index.column();
    }
    return columns;
}

QList<int> FixedRowGridAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel *selection = grid()->selectionModel()) {
        for (const QModelIndex &index : selection->selectedRows())
            rows << index.row();
    }
    return rows;
}

bool FixedRowGridAccessible::isColumnSelected(int column) const
{
    return grid()->selectionModel() && grid()->selectionModel()->isColumnSelected(column, grid()->rootIndex());
}

bool FixedRowGridAccessible::isRowSelected(int row) const
{
    return grid()->selectionModel() && grid()->selectionModel()->isRowSelected(row, grid()->rootIndex());
}

bool FixedRowGridAccessible::selectRow(int row)
{
    QItemSelectionModel *selection = grid()->selectionModel();
    if (!grid()->model() || !selection)
        return false;
    const QModelIndex index = grid()->model()->index(row, 0, grid()->rootIndex());
    if (!index.isValid() || grid()->selectionBehavior() == QAbstractItemView::SelectColumns)
        return false;
    switch (grid()->selectionMode()) {
    case QAbstractItemView::NoSelection:
        return false;
    case QAbstractItemView::SingleSelection:
        if (grid()->selectionBehavior() != QAbstractItemView::SelectRows && columnCount() > 1)
            return false;
        grid()->clearSelection();
        break;
    case QAbstractItemView::ContiguousSelection:
        if ((!row || !selection->isRowSelected(row - 1, grid()->rootIndex()))
            && !selection->isRowSelected(row + 1, grid()->rootIndex()))
            grid()->clearSelection();
        break;
    default:
        break;
    }
    selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool FixedRowGridAccessible::selectColumn(int) { return false; } // rows are what the grid selects

bool FixedRowGridAccessible::unselectRow(int row)
{
    QItemSelectionModel *selection = grid()->selectionModel();
    if (!grid()->model() || !selection)
        return false;
    const QModelIndex index = grid()->model()->index(row, 0, grid()->rootIndex());
    if (!index.isValid())
        return false;
    selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

bool FixedRowGridAccessible::unselectColumn(int) { return false; }

void FixedRowGridAccessible::modelChange(QAccessibleTableModelChangeEvent *) { forgetCells(); }

void installFixedRowGridAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &className, QObject *object) -> QAccessibleInterface * {
            if (className == QLatin1String(FixedRowGrid::staticMetaObject.className()) && object
                && object->isWidgetType())
                return new FixedRowGridAccessible(static_cast<FixedRowGrid *>(object));
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

void FixedRowGridAccessible::forgetCells()
{
    for (const auto &[index, id] : m_cells) {
        (void)index;
        QAccessible::deleteAccessibleInterface(id);
    }
    m_cells.clear();
}

} // namespace tunelix::skin
