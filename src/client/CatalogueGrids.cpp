#include "client/CatalogueGrids.h"

#include "catalogue/CatalogueChangeWatch.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "client/MainFrmLook.h"
#include "platform/Logging.h"
#include "skin/Artwork.h"
#include "skin/FixedRowGrid.h"
#include "skin/PictureColumnDelegate.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QRect>
#include <QScrollBar>

#include <algorithm>

namespace tunelix::client {

namespace {

using catalogue::CatalogueModel;
using skin::artwork;

} // namespace

CatalogueGrids::CatalogueGrids(catalogue::TTxDataModule &data, QWidget *panel, int listHeight, QObject *parent)
    : QObject(parent)
    , m_data(data)
{
    m_model = new CatalogueModel(m_data.qry1(), this);
    m_delegate = new skin::PictureColumnDelegate(CatalogueModel::PictureRole, this);
    m_delegate->setTextColour(look::kInk);
    m_delegate->setPictureList(CatalogueModel::StarLvColumn,
        { artwork(QStringLiteral("stars1")), artwork(QStringLiteral("stars2")), artwork(QStringLiteral("stars3")),
            artwork(QStringLiteral("stars4")), artwork(QStringLiteral("newBadge")) }); // ImageList1
    m_delegate->setPictureList(CatalogueModel::FileStateColumn,
        { artwork(QStringLiteral("stateFetch")), artwork(QStringLiteral("statePlay")) }); // ImageList_FileState
    m_delegate->setPictureList(CatalogueModel::IsNewColumn,
        { artwork(QStringLiteral("newStar")), artwork(QStringLiteral("newBadge")) }); // ImageList_isnew

    auto makeGrid = [this, panel](const QRect &geometry, std::initializer_list<int> columns) {
        // Rows of one height and nothing kept per row: a catalogue of any size lays out
        // in no time and the grids line up.
        auto *grid = new skin::FixedRowGrid(panel);
        grid->setGeometry(geometry);
        grid->setModel(m_model);
        grid->setItemDelegate(m_delegate);
        grid->setFrameShape(QFrame::NoFrame);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setFocusPolicy(Qt::ClickFocus);
        // The design's row height, or the least a table's row header allowed with the
        // window's font (20 px with the skin's fonts), which the grids have always had.
        grid->setRowHeight(std::max(look::kRowHeight, grid->minimumRowHeight()));
        grid->setFont(skin::uiFont(13));
        QPalette pal = grid->palette();
        pal.setColor(QPalette::Base, look::kListColour);
        pal.setColor(QPalette::Window, look::kListColour);
        pal.setColor(QPalette::Text, look::kInk);
        grid->setPalette(pal);
        for (int c = 0; c < CatalogueModel::ColumnCount; ++c)
            grid->setColumnHidden(c, std::find(columns.begin(), columns.end(), c) == columns.end());
        return grid;
    };
    wwDBGrid2 = makeGrid({ 2, 135, 40, listHeight }, { CatalogueModel::IsNewColumn });
    wwDBGrid3 = makeGrid({ 42, 135, 15, listHeight }, { CatalogueModel::FileStateColumn });
    wwDBGrid1 = makeGrid({ 56, 135, 286, listHeight },
        { CatalogueModel::FileNameColumn, CatalogueModel::SongLengthColumn, CatalogueModel::StarLvColumn });
    wwDBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    wwDBGrid2->setColumnStretched(CatalogueModel::IsNewColumn, true);
    wwDBGrid3->setColumnStretched(CatalogueModel::FileStateColumn, true);
    wwDBGrid1->setColumnStretched(CatalogueModel::FileNameColumn, true);
    wwDBGrid1->setColumnWidth(CatalogueModel::SongLengthColumn, 42);
    wwDBGrid1->setColumnWidth(CatalogueModel::StarLvColumn, 56);

    // One selection model: one current row for the three grids.
    m_selection = wwDBGrid1->selectionModel();
    for (skin::FixedRowGrid *grid : { wwDBGrid2, wwDBGrid3 }) {
        QItemSelectionModel *own = grid->selectionModel();
        grid->setSelectionModel(m_selection);
        delete own;
    }
    // The three grids scroll together.
    const QList<skin::FixedRowGrid *> all = grids();
    for (skin::FixedRowGrid *from : all) {
        for (skin::FixedRowGrid *to : all) {
            if (from != to)
                connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
                    &QScrollBar::setValue);
        }
        connect(from, &skin::FixedRowGrid::doubleClicked, this, [this, from] { emit rowActivated(from); });
    }

    // The grids' current row and the view's current row follow each other.
    connect(m_selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (m_syncingRow || !current.isValid())
            return;
        m_syncingRow = true;
        m_data.qry1()->setCurrentIndex(current.row());
        m_syncingRow = false;
    });
    connect(
        m_data.qry1(), &catalogue::CatalogueRecordSet::currentChanged, this, &CatalogueGrids::showCurrentRowInGrids);
    showCurrentRowInGrids(m_data.qry1()->currentIndex());

    // The keys people expect in a list (listKey).
    wwDBGrid1->installEventFilter(this);

    // Rows the updater merges while the window is open show when it commits them, as
    // after a refresh (which keeps the ordinal row and the search).
    m_catalogueWatch = new catalogue::CatalogueChangeWatch(m_data, this);
    connect(m_catalogueWatch, &catalogue::CatalogueChangeWatch::catalogueChanged, this,
        [this] { refreshDroppingErrors("the refresh after a change of the catalogue"); });
    // A download's rows marked late (the updater held the file when it ended) show now.
    connect(&m_data, &catalogue::TTxDataModule::rowsMarked, this,
        [this] { refreshDroppingErrors("the refresh after rows were marked downloaded"); });
}

void CatalogueGrids::refreshDroppingErrors(const char *after)
{
    try {
        refresh();
    } catch (...) {
        logDroppedError(lcShell(), after);
    }
}

void CatalogueGrids::showCurrentRowInGrids(int index)
{
    if (m_syncingRow)
        return;
    m_syncingRow = true;
    if (index < 0 || index >= m_model->rowCount()) {
        m_selection->clear();
    } else {
        const QModelIndex cell = m_model->index(index, CatalogueModel::FileNameColumn);
        m_selection->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        wwDBGrid1->scrollTo(cell);
    }
    m_syncingRow = false;
}

bool CatalogueGrids::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == wwDBGrid1 && event->type() == QEvent::KeyPress && listKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

bool CatalogueGrids::listKey(QKeyEvent *event)
{
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    catalogue::CatalogueRecordSet *view = m_data.qry1();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit rowActivated(wwDBGrid1);
        return true;
    case Qt::Key_Space:
        emit pauseOrResumeRequested();
        return true;
    case Qt::Key_Home:
        if (view->recordCount() > 0)
            view->setCurrentIndex(0);
        return true;
    case Qt::Key_End:
        if (view->recordCount() > 0)
            view->setCurrentIndex(view->recordCount() - 1);
        return true;
    default:
        return false;
    }
}

void CatalogueGrids::setListHeight(int height)
{
    for (skin::FixedRowGrid *grid : grids())
        grid->resize(grid->width(), height);
}

void CatalogueGrids::refresh()
{
    const QList<skin::FixedRowGrid *> all = grids();
    for (skin::FixedRowGrid *grid : all)
        grid->setUpdatesEnabled(false);
    struct ResumePainting
    {
        const QList<skin::FixedRowGrid *> &grids;
        ~ResumePainting()
        {
            for (skin::FixedRowGrid *grid : grids) {
                grid->setUpdatesEnabled(true);
                grid->viewport()->update();
            }
        }
    } resume { all };
    m_data.refreshKeepingPosition();
}

} // namespace tunelix::client
