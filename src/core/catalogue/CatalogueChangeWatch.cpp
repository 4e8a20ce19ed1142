#include "catalogue/CatalogueChangeWatch.h"

#include "catalogue/TxDataModule.h"
#include "platform/Logging.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace tunelix::catalogue {

CatalogueChangeWatch::CatalogueChangeWatch(TTxDataModule &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_watcher(new QFileSystemWatcher(this))
    , m_checkTimer(new QTimer(this))
{
    m_checkTimer->setSingleShot(true);
    m_checkTimer->setInterval(kCheckMs);
    connect(m_checkTimer, &QTimer::timeout, this, &CatalogueChangeWatch::check);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &CatalogueChangeWatch::onFileChanged);
    // The log appears with the first connection and may go when the last one closes.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &CatalogueChangeWatch::onFileChanged);
    watchFiles();
}

void CatalogueChangeWatch::watchFiles()
{
    const QString path = m_data.databasePath();
    QStringList wanted { path, path + QStringLiteral("-wal") };
    wanted << QFileInfo(path).absolutePath();
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString &file : wanted) {
        if (!watched.contains(file) && QFileInfo::exists(file))
            m_watcher->addPath(file);
    }
}

void CatalogueChangeWatch::onFileChanged()
{
    // Restarted by every change: the check waits until the file has been left alone for
    // kCheckMs. A merge writes its log, commits each daily file, sets the flags and
    // copies the log into the file without a pause, so the view is read again once, when
    // the merge has ended (from the file rather than the log, and with the new flags),
    // not for each of its commits.
    m_checkTimer->start();
}

void CatalogueChangeWatch::check()
{
    watchFiles(); // a log made or made again since
    try {
        if (m_data.changedElsewhere())
            emit catalogueChanged();
    } catch (...) {
        logDroppedError(lcCatalogue(), "the check for changes of the catalogue");
    }
}

} // namespace tunelix::catalogue
