#include "transfer/DownloadQueue.h"

#include "catalogue/TxDataModule.h"
#include "extlib/LinkCodec.h"
#include "platform/Logging.h"
#include "platform/Tick.h"
#include "transfer/TransmitManager.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tunelix::transfer {

QList<QByteArray> decodedAddresses(const catalogue::CatalogueRow &row)
{
    QList<QByteArray> out;
    const QByteArray key = extlib::linkKey(row.fileId);
    for (const QString &link : row.webLinks) {
        if (link.trimmed().isEmpty())
            continue;
        char buffer[extlib::kHashDecodeBufferSize] = {};
        const QByteArray stored = link.toLatin1();
        extlib::HashDecode(stored.constData(), key.constData(), buffer);
        out.append(QByteArray(buffer, qstrnlen(buffer, sizeof buffer)).trimmed());
    }
    return out;
}

void startDownload(TransferEngine &engine, const catalogue::CatalogueRow &row, const QString &ringFolder,
    std::shared_ptr<TTransmitManager> &started)
{
    started.reset();
    const std::optional<QString> path = ringFilePath(ringFolder, row.fileName);
    if (!path)
        return;
    auto manager = std::make_shared<TTransmitManager>(engine);
    manager->FileName = row.fileName;
    manager->FileMD5Code = row.md5Code;
    manager->Filesize = static_cast<std::uint32_t>(row.fileSize.value_or(0));
    // Before any file of the download is touched: a second download of the same file
    // (another process) is refused here, with nothing made current.
    manager->lockDownload(ringFolder);
    // Current from here on: a failure below leaves a manager the manager thread ends.
    engine.setTheTransmitManager(manager);
    started = manager;
    const QString mapPath = *path + QStringLiteral(".map");
    QString loadPath = mapPath;
    try {
        if (!QFileInfo::exists(mapPath))
            loadPath = manager->CreateDownloadMap(*path, manager->Filesize, kSegmentSize, manager->FileMD5Code);
    } catch (const std::exception &e) {
        // The manager thread ends it at once with this reason.
        manager->fail(QString::fromStdString(e.what()));
        throw;
    }
    manager->LoadDownloadMap(loadPath);
    for (const QByteArray &address : decodedAddresses(row))
        manager->addUrl(address);
    manager->setAddressesComplete();
    engine.wakeManagerThread();
}

DownloadQueue::DownloadQueue(TransferEngine &engine, catalogue::TTxDataModule &data, QString ringFolder,
    std::atomic<bool> &playingNow, std::atomic<bool> &autoDownloadOn, DownloadQueueHost &host, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_data(data)
    , m_ringFolder(std::move(ringFolder))
    , PlayingNow(playingNow)
    , AutoDownloadOn(autoDownloadOn)
    , m_host(host)
{
    qRegisterMetaType<DownloadProgress>();
    qRegisterMetaType<DownloadOutcome>();
    // Raised on the manager thread: only a queued call leaves it, nothing waits.
    connect(&m_engine.events(), &TransferEvents::downloadCompleted, this, &DownloadQueue::onEngineCompleted,
        Qt::QueuedConnection);
    connect(&m_engine.events(), &TransferEvents::managerReleased, this, &DownloadQueue::onEngineReleased,
        Qt::QueuedConnection);
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_engine.TheTransmitManager())
            emit progressChanged(progress());
        else
            m_progressTimer.stop();
    });
    m_engine.startManagerThread();
}

DownloadQueue::~DownloadQueue() { shutdown(); }

void DownloadQueue::StartNextDownload(const QString &fileIdText)
{
    bool ok = false;
    const qint32 fileId = fileIdText.trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument("not a FileID: " + fileIdText.toStdString());
    // The user asks for this file again: its mirrors get another chance.
    m_refusedIds.erase(fileId);
    startNext(fileId);
}

void DownloadQueue::startNext(qint32 fileId)
{
    if (QCoreApplication::closingDown() || m_engine.TheTransmitManager())
        return;
    const std::vector<catalogue::CatalogueRow> rows = m_data.rowsAtOrBelow(fileId, 2);
    const catalogue::CatalogueRow *found = nullptr;
    for (const catalogue::CatalogueRow &row : rows) {
        const std::optional<QString> path = ringFilePath(m_ringFolder, row.fileName);
        // A name that would leave Ring/ is skipped like a file that is there.
        // A file whose every mirror refused it waits for the user to ask again.
        if (path && !QFileInfo(*path).isFile() && !m_refusedIds.contains(row.fileId)) {
            found = &row;
            break;
        }
        if (!AutoDownloadOn.load())
            break;
    }
    if (!found)
        return;
    std::shared_ptr<TTransmitManager> started;
    try {
        startDownload(m_engine, *found, m_ringFolder, started);
    } catch (...) {
        // A map that cannot be laid out fails a download that is already current: its
        // release reports the end like any other failure's (shown, tried again later).
        if (started)
            began(*found, *started);
        throw;
    }
    if (started)
        began(*found, *started);
}

void DownloadQueue::began(const catalogue::CatalogueRow &row, const TTransmitManager &manager)
{
    m_currentName = row.fileName;
    m_currentFileId = row.fileId;
    m_currentGeneration = manager.generation();
    emit downloadStarted(m_currentName);
    m_progressTimer.start();
}

void DownloadQueue::NextFileTimerTimer()
{
    // A download that failed at once (dead mirrors) is tried again no sooner than the
    // inactivity time-out would have ended it, so the walk does not hammer the mirrors.
    if (m_retryNotBefore && ticksSince(m_engine.now(), m_retryFrom) < m_engine.settings().inactivityTimeoutMs)
        return;
    m_retryNotBefore = false;
    // An error of a download that became current is said when it is released.
    const std::uint64_t before = m_currentGeneration;
    try {
        if (AutoDownloadOn.load() && m_host.viewHasRows())
            startNext(m_host.currentFileId());
    } catch (const std::exception &e) {
        if (m_currentGeneration == before)
            logOnce(QString::fromStdString(e.what()));
    } catch (...) {
        if (m_currentGeneration == before)
            logOnce(QStringLiteral("unknown error"));
    }
}

void DownloadQueue::logOnce(const QString &message)
{
    // The timer repeats every 500 ms: say each distinct failure once, not twice a second.
    if (message == m_lastLogged)
        return;
    m_lastLogged = message;
    qCWarning(lcTransfer).noquote() << message;
}

void DownloadQueue::DownloadCompleted(const QString &md5)
{
    bool marked = false;
    try {
        // Never waits on the GUI thread for the updater's merge: while it holds the
        // file, the rows are marked when it is free (and the window refreshes then).
        m_data.markDownloadedWithoutWaiting(md5);
        marked = true;
        emit downloadFinished(m_currentName, md5);
        if (!PlayingNow.load())
            m_host.PlayCurrentFile();
        AutoDownloadOn = m_host.autoDownloadChecked();
    } catch (const std::exception &e) {
        qCWarning(lcTransfer) << "after the download of" << m_currentName << ":" << e.what();
    } catch (...) {
        qCWarning(lcTransfer) << "after the download of" << m_currentName << ": unknown error";
    }
    if (marked)
        return;
    // The rows could not be marked (a catalogue that cannot be written), but the file is
    // verified and in place: the download is over all the same, and the windows must not
    // go on showing it. The rest of the steps stays skipped.
    try {
        emit downloadFinished(m_currentName, md5);
    } catch (...) {
        logDroppedError(lcTransfer(), "showing the end of a download whose rows were not marked");
    }
}

void DownloadQueue::onEngineCompleted(const QString &md5, std::uint64_t)
{
    // The file is verified and in place whichever download it was: mark its rows.
    DownloadCompleted(md5);
}

void DownloadQueue::onEngineReleased(std::uint64_t generation, DownloadOutcome outcome, const QString &reason)
{
    if (generation != m_currentGeneration)
        return;
    if (outcome == DownloadOutcome::Failed || outcome == DownloadOutcome::Refused
        || outcome == DownloadOutcome::NoMap) {
        m_retryNotBefore = true;
        m_retryFrom = m_engine.now();
    }
    if (outcome == DownloadOutcome::Refused)
        m_refusedIds.insert(m_currentFileId);
    if (outcome != DownloadOutcome::Completed && outcome != DownloadOutcome::Stopped)
        logOnce(QStringLiteral("%1: %2").arg(
            m_currentName, reason.isEmpty() ? QString::fromLatin1(outcomeText(outcome)) : reason));
    m_lastReason = reason;
    emit progressChanged(progress());
    emit downloadEnded(m_currentName, outcome);
}

void DownloadQueue::stopTransfer()
{
    const auto manager = m_engine.TheTransmitManager();
    // Released first: workers that end under the abort then find an inert manager.
    m_engine.releaseManager(manager, DownloadOutcome::Stopped);
    m_engine.abortWorkers(false);
}

void DownloadQueue::shutdown()
{
    m_progressTimer.stop();
    m_engine.shutdown();
}

DownloadProgress DownloadQueue::progress() const
{
    DownloadProgress p;
    const auto manager = m_engine.TheTransmitManager();
    if (!manager)
        return p;
    p.fileName = manager->FileName;
    p.bytesDone = manager->progress().bytesDone();
    p.bytesPerSecond = manager->progress().bytesPerSecond();
    p.fileSize = manager->Filesize;
    p.generation = manager->generation();
    p.workers = m_engine.workerCount(manager->generation());
    return p;
}

} // namespace tunelix::transfer
