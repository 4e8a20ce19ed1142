#pragma once

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace tunelix::catalogue {

class TTxDataModule;

// Tells the client when another program (the updater's merge) has committed to the
// catalogue, so that the view shows the new rows without waiting for the next refresh
// of its own. It watches the file and its write-ahead log (the system's file
// notifications: nothing wakes while the file is left alone); once the file has been
// left alone for kCheckMs after a change, it asks the data module's connection whether
// another connection committed (changedElsewhere()). So a merge is seen once, about
// kCheckMs after it ends, however many commits it made. Thread of the data module (the
// GUI thread).
class CatalogueChangeWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckMs = 250;

    explicit CatalogueChangeWatch(TTxDataModule &data, QObject *parent = nullptr);

    // Checks now (also what the file notifications lead to). Errors are logged, not thrown.
    void check();

signals:
    // Another connection committed since the view was last read.
    void catalogueChanged();

private:
    void watchFiles();
    void onFileChanged();

    TTxDataModule &m_data;
    QFileSystemWatcher *m_watcher;
    QTimer *m_checkTimer;
};

} // namespace tunelix::catalogue
