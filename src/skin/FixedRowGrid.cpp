#include "skin/FixedRowGrid.h"

#include "skin/FixedRowGridAccessible.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace tunelix::skin {

namespace {

constexpr int kMinimumColumnWidth = 4;

} // namespace

FixedRowGrid::FixedRowGrid(QWidget *parent)
    : QAbstractItemView(parent)
{
    installFixedRowGridAccessible();
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void FixedRowGrid::setRowHeight(int pixels)
{
    m_rowHeight = std::max(1, pixels);
    updateGeometries();
    viewport()->update();
}

int FixedRowGrid::minimumRowHeight() const
{
    return fontMetrics().height() + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
}

void FixedRowGrid::setModel(QAbstractItemModel *model)
{
    if (model == this->model())
        return;
    if (this->model()) {
        for (const auto &signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                 &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved })
            disconnect(this->model(), signal, this, &FixedRowGrid::countChanged);
        disconnect(this->model(), &QAbstractItemModel::modelReset, this, &FixedRowGrid::countChanged);
        disconnect(this->model(), &QAbstractItemModel::layoutChanged, this, &FixedRowGrid::countChanged);
    }
    QAbstractItemView::setModel(model);
    if (!model)
        return;
    // After the base class has seen the change: the scroll range follows the rows at
    // once, so a row made current right after a reset or an append can be scrolled to.
    connect(model, &QAbstractItemModel::rowsInserted, this, &FixedRowGrid::countChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FixedRowGrid::countChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &FixedRowGrid::countChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FixedRowGrid::countChanged);
    connect(model, &QAbstractItemModel::columnsInserted, this, &FixedRowGrid::countChanged);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &FixedRowGrid::countChanged);
    countChanged();
}

void FixedRowGrid::countChanged()
{
    m_laidOutWidth = -1;
    updateGeometries();
    viewport()->update();
}

int FixedRowGrid::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int FixedRowGrid::columnCount() const { return model() ? model()->columnCount(rootIndex()) : 0; }

FixedRowGrid::Column &FixedRowGrid::column(int c)
{
    if (c >= m_columns.size())
        m_columns.resize(c + 1);
    m_laidOutWidth = -1;
    return m_columns[c];
}

void FixedRowGrid::setColumnHidden(int c, bool hide)
{
    if (c < 0)
        return;
    column(c).hidden = hide;
    updateGeometries();
    viewport()->update();
}

bool FixedRowGrid::isColumnHidden(int c) const { return c >= 0 && c < m_columns.size() && m_columns[c].hidden; }

void FixedRowGrid::setColumnWidth(int c, int width)
{
    if (c < 0)
        return;
    Column &col = column(c);
    col.width = std::max(kMinimumColumnWidth, width);
    col.stretched = false;
    updateGeometries();
    viewport()->update();
}

void FixedRowGrid::setColumnStretched(int c, bool stretched)
{
    if (c < 0)
        return;
    column(c).stretched = stretched;
    updateGeometries();
    viewport()->update();
}

void FixedRowGrid::layOutColumns()
{
    const int count = columnCount();
    if (m_columns.size() < count)
        m_columns.resize(count);
    const int width = viewport()->width();
    if (width == m_laidOutWidth)
        return;
    m_laidOutWidth = width;
    // As a header stretches its sections: the fixed ones keep their width, the stretched
    // ones share the rest (the odd pixels to the first), never narrower than the minimum.
    int left = width;
    int stretched = 0;
    for (int c = 0; c < count; ++c) {
        const Column &col = m_columns[c];
        if (col.hidden)
            continue;
        if (col.stretched)
            ++stretched;
        else
            left -= col.width;
    }
    int share = kMinimumColumnWidth;
    int odd = 0;
    if (stretched > 0 && left > 0) {
        share = std::max(left / stretched, kMinimumColumnWidth);
        odd = left % stretched;
    }
    int x = 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        Column &col = m_columns[c];
        col.position = x;
        if (col.hidden || c >= count) {
            col.shown = 0;
            continue;
        }
        col.shown = col.width;
        if (col.stretched) {
            col.shown = share;
            if (odd > 0) {
                ++col.shown;
                --odd;
            }
        }
        x += col.shown;
    }
}

int FixedRowGrid::columnWidth(int c) const
{
    const_cast<FixedRowGrid *>(this)->layOutColumns();
    return c >= 0 && c < m_columns.size() && c < columnCount() ? m_columns[c].shown : 0;
}

int FixedRowGrid::columnViewportPosition(int c) const
{
    const_cast<FixedRowGrid *>(this)->layOutColumns();
    return c >= 0 && c < m_columns.size() && c < columnCount() ? m_columns[c].position : -1;
}

int FixedRowGrid::columnAt(int x) const
{
    const_cast<FixedRowGrid *>(this)->layOutColumns();
    const int count = std::min<int>(columnCount(), m_columns.size());
    for (int c = 0; c < count; ++c) {
        const Column &col = m_columns[c];
        if (col.shown > 0 && x >= col.position && x < col.position + col.shown)
            return c;
    }
    return -1;
}

int FixedRowGrid::topRow() const { return verticalScrollBar()->value(); }

qint64 FixedRowGrid::offset() const
{
    // As a table's header scrolled by items: the top row's top, except at the end of the
    // scroll bar, where the last row's bottom meets the viewport's bottom.
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return std::max<qint64>(0, qint64(rowCount()) * m_rowHeight - viewport()->height());
    return qint64(bar->value()) * m_rowHeight;
}

int FixedRowGrid::rowsInViewport() const
{
    // The rows wholly inside the viewport, at least one: a step of the scroll bar's page.
    return std::max(1, std::min(rowCount(), viewport()->height() / m_rowHeight));
}

int FixedRowGrid::rowAt(int y) const
{
    const qint64 position = qint64(y) + offset();
    if (position < 0 || position >= qint64(rowCount()) * m_rowHeight)
        return -1;
    return static_cast<int>(position / m_rowHeight);
}

int FixedRowGrid::rowViewportPosition(int row) const { return int(qint64(row) * m_rowHeight - offset()); }

QModelIndex FixedRowGrid::cell(int row, int c) const
{
    return model() && model()->hasIndex(row, c, rootIndex()) ? model()->index(row, c, rootIndex()) : QModelIndex();
}

QRect FixedRowGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isColumnHidden(index.column()))
        return {};
    return { columnViewportPosition(index.column()), rowViewportPosition(index.row()), columnWidth(index.column()),
        m_rowHeight };
}

QModelIndex FixedRowGrid::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int c = columnAt(point.x());
    return row < 0 || c < 0 ? QModelIndex() : cell(row, c);
}

void FixedRowGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isColumnHidden(index.column()))
        return;
    // As a table scrolled by items does it: a row above the viewport comes to the top, a
    // row below it to the bottom.
    const int viewportHeight = viewport()->height();
    const int position = rowViewportPosition(index.row());
    if (position < 0 || m_rowHeight > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtTop;
    } else if (position + m_rowHeight > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtBottom;
    }
    int top = index.row();
    if (hint == PositionAtBottom || hint == PositionAtCenter) {
        const int room = hint == PositionAtCenter ? viewportHeight / 2 : viewportHeight;
        // The rows that fit above it, all of them whole.
        const int above = std::max(0, room / m_rowHeight - 1);
        top = std::max(0, top - above);
    }
    if (hint != EnsureVisible)
        verticalScrollBar()->setValue(top);
    update(index);
}

void FixedRowGrid::updateGeometries()
{
    const int rows = rowCount();
    const int shown = rowsInViewport();
    verticalScrollBar()->setRange(0, std::max(0, rows - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, 0);
    layOutColumns();
    QAbstractItemView::updateGeometries();
}

int FixedRowGrid::horizontalOffset() const { return 0; }

int FixedRowGrid::verticalOffset() const { return int(offset()); }

bool FixedRowGrid::isIndexHidden(const QModelIndex &index) const { return isColumnHidden(index.column()); }

void FixedRowGrid::scrollContentsBy(int, int dy)
{
    if (dy != 0)
        viewport()->update();
}

QModelIndex FixedRowGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const int bottom = rowCount() - 1;
    const int count = columnCount();
    int right = count - 1;
    while (right >= 0 && isColumnHidden(right))
        --right;
    if (bottom < 0 || right < 0)
        return {};

    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        int c = 0;
        while (c < right && isColumnHidden(c))
            ++c;
        return cell(0, c);
    }

    int row = std::min(current.row(), bottom);
    int c = std::min(current.column(), right);
    if (isRightToLeft()) {
        if (cursorAction == MoveLeft)
            cursorAction = MoveRight;
        else if (cursorAction == MoveRight)
            cursorAction = MoveLeft;
    }
    const auto firstShownFrom = [&](int from, int step) {
        for (int x = from; x >= 0 && x <= right; x += step) {
            if (!isColumnHidden(x))
                return x;
        }
        return -1;
    };

    switch (cursorAction) {
    case MoveUp:
        if (row > 0)
            --row;
        break;
    case MoveDown:
        if (row < bottom)
            ++row;
        break;
    case MovePrevious:
    case MoveLeft: {
        const int to = firstShownFrom(c - 1, -1);
        if (to >= 0) {
            c = to;
        } else if (cursorAction == MovePrevious && row > 0) {
            --row;
            c = right;
        }
        break;
    }
    case MoveNext:
    case MoveRight: {
        const int to = firstShownFrom(c + 1, 1);
        if (to >= 0) {
            c = to;
        } else if (cursorAction == MoveNext && row < bottom) {
            ++row;
            c = firstShownFrom(0, 1);
        }
        break;
    }
    case MoveHome:
        c = firstShownFrom(0, 1);
        if (modifiers & Qt::ControlModifier)
            row = 0;
        break;
    case MoveEnd:
        c = right;
        if (modifiers & Qt::ControlModifier)
            row = bottom;
        break;
    case MovePageUp: {
        const int to = rowAt(visualRect(current).bottom() - viewport()->height());
        return cell(to < 0 ? 0 : to, current.column());
    }
    case MovePageDown: {
        const int to = rowAt(visualRect(current).top() + viewport()->height());
        return cell(to < 0 ? bottom : to, current.column());
    }
    }
    const QModelIndex result = cell(row, c);
    return result.isValid() && !isColumnHidden(c) ? result : QModelIndex();
}

void FixedRowGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const QModelIndex topLeft = indexAt(isRightToLeft() ? r.topRight() : r.topLeft());
    const QModelIndex bottomRight = indexAt(isRightToLeft() ? r.bottomLeft() : r.bottomRight());
    if (!selectionModel() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const QItemSelection selection(
        cell(std::min(topLeft.row(), bottomRight.row()), std::min(topLeft.column(), bottomRight.column())),
        cell(std::max(topLeft.row(), bottomRight.row()), std::max(topLeft.column(), bottomRight.column())));
    selectionModel()->select(selection, command);
}

QRegion FixedRowGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        int left = -1;
        int right = -1;
        for (int c = range.left(); c <= range.right(); ++c) {
            if (isColumnHidden(c) || columnWidth(c) == 0)
                continue;
            if (left < 0)
                left = columnViewportPosition(c);
            right = columnViewportPosition(c) + columnWidth(c);
        }
        if (left < 0)
            continue;
        const qint64 top = qint64(range.top()) * m_rowHeight - offset();
        const qint64 bottom = qint64(range.bottom() + 1) * m_rowHeight - offset();
        const qint64 clippedTop = std::max<qint64>(top, shown.top() - 1);
        const qint64 clippedBottom = std::min<qint64>(bottom, shown.bottom() + 1);
        if (clippedBottom <= clippedTop)
            continue;
        region += QRect(QPoint(left, int(clippedTop)), QPoint(right - 1, int(clippedBottom) - 1));
    }
    return region;
}

void FixedRowGrid::initViewItemOption(QStyleOptionViewItem *option) const
{
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;
}

void FixedRowGrid::paintEvent(QPaintEvent *event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const int rows = rowCount();
    const int count = columnCount();
    QAbstractItemDelegate *delegate = itemDelegate();
    if (rows == 0 || count == 0 || !delegate)
        return;
    layOutColumns();

    const QRect area = event->rect();
    const qint64 shift = offset();
    const int first = int((shift + std::max(0, area.top())) / m_rowHeight);
    const int last = int(std::min<qint64>(rows - 1, (shift + std::max(0, area.bottom())) / m_rowHeight));
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QItemSelectionModel *selection = selectionModel();
    for (int row = first; row <= last; ++row) {
        const int y = int(qint64(row) * m_rowHeight - shift);
        for (int c = 0; c < count && c < m_columns.size(); ++c) {
            const Column &col = m_columns[c];
            if (col.hidden || col.shown <= 0 || col.position > area.right() || col.position + col.shown <= area.left())
                continue;
            const QModelIndex index = model()->index(row, c, rootIndex());
            if (!index.isValid())
                continue;
            // The cell as a table draws it: its state, the row's panel, then the delegate.
            QStyleOptionViewItem opt = option;
            opt.rect = QRect(col.position, y, col.shown, m_rowHeight);
            if (selection && selection->isSelected(index))
                opt.state |= QStyle::State_Selected;
            if (opt.state & QStyle::State_Enabled) {
                if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                    opt.state &= ~QStyle::State_Enabled;
                    opt.palette.setCurrentColorGroup(QPalette::Disabled);
                } else {
                    opt.palette.setCurrentColorGroup(QPalette::Normal);
                }
            }
            if (focus && index == current)
                opt.state |= QStyle::State_HasFocus;
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, opt, index);
        }
    }
}

void FixedRowGrid::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    if (m_scrollToCurrentOnShow) {
        m_scrollToCurrentOnShow = false;
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    }
}

int FixedRowGrid::accessibleChild(const QModelIndex &index) const
{
    return FixedRowGridAccessible::childIndex(index.row(), index.column(), columnCount());
}

void FixedRowGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // As a table view does; the base class would announce the table itself rather than
    // the cell, as it cannot number the cells of a view it does not know.
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(accessibleChild(current));
        QAccessible::updateAccessibility(&event);
    }
    if (previous.isValid() && isVisible())
        update(previous);
    if (current.isValid() && state() != DragSelectingState) {
        if (isVisible()) {
            if (hasAutoScroll())
                scrollTo(current);
            update(current);
            if (current.row() == rowCount() - 1 && model()->canFetchMore(rootIndex()))
                model()->fetchMore(rootIndex());
        } else {
            m_scrollToCurrentOnShow = hasAutoScroll();
        }
    }
    setAttribute(Qt::WA_InputMethodEnabled, current.isValid() && (current.flags() & Qt::ItemIsEditable));
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(accessibleChild(current));
        QAccessible::updateAccessibility(&event);
    }
}

void FixedRowGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(accessibleChild(added));
            QAccessible::updateAccessibility(&event);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(accessibleChild(removed));
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

} // namespace tunelix::skin
