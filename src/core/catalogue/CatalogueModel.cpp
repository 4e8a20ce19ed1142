/*
 * Shows a CatalogueRecordSet's loaded rows as a flat table for the grids. The constructor forwards
 * the record set's reset and append signals to the model's begin and end calls, so views follow a
 * search as it loads rows. data() fetches one ViewRow per call and answers only the roles each
 * column uses.
 */
#include "catalogue/CatalogueModel.h"

#include "catalogue/CatalogueError.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/DisplayRules.h"

namespace tunelix::catalogue {

CatalogueModel::CatalogueModel(CatalogueRecordSet *view, QObject *parent)
    : QAbstractTableModel(parent)
    , m_view(view)
{
    // aboutToReset must reach beginResetModel before the record set drops its rows, and reset must
    // come once the new rows are in place.
    connect(m_view, &CatalogueRecordSet::aboutToReset, this, &CatalogueModel::beginResetModel);
    connect(m_view, &CatalogueRecordSet::reset, this, &CatalogueModel::endResetModel);
    // Appended rows are top-level, so the parent index is empty.
    connect(m_view, &CatalogueRecordSet::rowsAboutToBeAppended, this,
        [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(m_view, &CatalogueRecordSet::rowsAppended, this, &CatalogueModel::endInsertRows);
}

// The rows found so far: a running search appends the rest as it finds them.
int CatalogueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_view->loadedCount(); }

int CatalogueModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CatalogueModel::data(const QModelIndex &index, int role) const
{
    // An index past the rows loaded so far returns nothing rather than making rowAt load more.
    if (!index.isValid() || index.row() >= m_view->loadedCount())
        return {};
    ViewRow row;
    try {
        row = m_view->rowAt(index.row());
    } catch (const CatalogueError &) {
        return {}; // a catalogue that cannot be read paints empty cells
    }
    // FileIdRole answers for every column, so a row's FileID can be read from any of its cells.
    if (role == FileIdRole)
        return row.fileId;

    // Marker columns give a picture number only in PictureRole; a value with no picture returns an
    // invalid QVariant.
    auto picture = [&](MarkerList list, NullableInt value) -> QVariant {
        if (role != PictureRole)
            return {};
        const auto n = markerPicture(list, value);
        return n ? QVariant(*n) : QVariant();
    };

    switch (index.column()) {
    case IsNewColumn:
        return picture(MarkerList::IsNew, row.isNew);
    case FileStateColumn:
        return picture(MarkerList::FileState, row.fileState);
    case StarLvColumn:
        return picture(MarkerList::StarLv, row.starLv);
    case FileNameColumn:
        // The tooltip repeats the displayed name, so a cut-off name can still be read in full.
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return displayFileName(row.fileName);
        return {};
    case SongLengthColumn:
        if (role == Qt::DisplayRole)
            return displaySongLength(row.songLength);
        return {};
    default:
        return {};
    }
}

} // namespace tunelix::catalogue
