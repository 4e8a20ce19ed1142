#pragma once

#include <QList>
#include <QObject>

class QItemSelectionModel;
class QKeyEvent;
class QWidget;

namespace tunelix::catalogue {
class TTxDataModule;
class CatalogueModel;
class CatalogueChangeWatch;
} // namespace tunelix::catalogue

namespace tunelix::skin {
class FixedRowGrid;
class PictureColumnDelegate;
} // namespace tunelix::skin

namespace tunelix::client {

// The main window's catalogue list: the three grids side by side over the data module's
// view (the new-ringtone marks, the download marks, then name, length and stars), one
// model, one delegate and one selection model, so that the grids and the view share one
// current row. It shows what the updater commits and rows marked late as soon as they
// land, keeping the ordinal row. The list's keys: Home and End go to the first and last
// row; Enter and a double-click ask to play the row, Space to pause or resume (the
// window decides what that does). GUI thread only.
class CatalogueGrids : public QObject
{
    Q_OBJECT
public:
    // The grids are made on `panel` at the design's places, with a list `listHeight`
    // pixels high. The model, the delegate and the change watch belong to this object.
    CatalogueGrids(catalogue::TTxDataModule &data, QWidget *panel, int listHeight, QObject *parent = nullptr);

    // The list with the names (it takes the keyboard), and all three from left to right.
    skin::FixedRowGrid *list() const { return wwDBGrid1; }
    // The narrow grids left of it: the new-ringtone marks, then the download marks.
    skin::FixedRowGrid *newMarks() const { return wwDBGrid2; }
    skin::FixedRowGrid *downloadMarks() const { return wwDBGrid3; }
    QList<skin::FixedRowGrid *> grids() const { return { wwDBGrid2, wwDBGrid3, wwDBGrid1 }; }

    catalogue::CatalogueModel *model() const { return m_model; }
    // The one selection model of the three grids: the shared current row.
    QItemSelectionModel *selection() const { return m_selection; }
    skin::PictureColumnDelegate *delegate() const { return m_delegate; }

    // Re-reads the view and returns to the same ordinal row; the grids do not paint in
    // between. Throws CatalogueError.
    void refresh();

    // The grids' height (a shorter list on a small work area).
    void setListHeight(int height);

signals:
    // A double-click on a grid (`grid`) or Enter in the list: play or fetch the current row.
    void rowActivated(QObject *grid);
    // Space in the list.
    void pauseOrResumeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Enter, Space, Home and End in the list; true when the key was used.
    bool listKey(QKeyEvent *event);
    void showCurrentRowInGrids(int index);
    // Refreshes after a change made elsewhere; like a timer's handler it drops its errors.
    void refreshDroppingErrors(const char *after);

    catalogue::TTxDataModule &m_data;
    catalogue::CatalogueModel *m_model = nullptr;
    QItemSelectionModel *m_selection = nullptr;
    skin::PictureColumnDelegate *m_delegate = nullptr;
    catalogue::CatalogueChangeWatch *m_catalogueWatch = nullptr;
    skin::FixedRowGrid *wwDBGrid2 = nullptr; // IsNew
    skin::FixedRowGrid *wwDBGrid3 = nullptr; // FileState
    skin::FixedRowGrid *wwDBGrid1 = nullptr; // FileName, SongLength, StarLv
    bool m_syncingRow = false;
};

} // namespace tunelix::client
