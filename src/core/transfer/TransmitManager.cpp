#include "transfer/TransmitManager.h"

#include "extlib/Md5.h"
#include "extlib/WebLinkParser.h"
#include "platform/Logging.h"
#include "platform/Tick.h"
#include "transfer/HttpDownload.h"
#include "transfer/WorkerLanes.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>

#include <algorithm>

namespace tunelix::transfer {

using Lock = std::lock_guard<std::recursive_mutex>;

QList<QByteArray> splitResolvedAddresses(const QByteArray &resolved)
{
    QList<QByteArray> out;
    qsizetype scheme = 0;
    if (extlib::findAddressStart(resolved.toLower(), 0, &scheme) < 0)
        return out;
    // The text begins with its first address, so the scheme at its start is that address's.
    scheme = resolved.toLower().startsWith("https://") ? 8 : 7;
    QByteArray rest = resolved;
    for (;;) {
        const QByteArray prefix = scheme == 8 ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://");
        rest = rest.mid(scheme); // its leading scheme
        qsizetype nextScheme = 0;
        const qsizetype next = extlib::findAddressStart(rest.toLower(), 0, &nextScheme);
        out.append(prefix + (next < 0 ? rest : rest.left(next)));
        if (next < 0)
            break;
        rest = rest.mid(next);
        scheme = nextScheme;
    }
    return out;
}

bool isDirectFileAddress(const QByteArray &address) { return address.toLower().contains(".mp3"); }

namespace {

QString folderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

} // namespace

TTransmitManager::TTransmitManager(TransferEngine &engine)
    : m_engine(engine)
    , m_generation(engine.newGeneration())
    , FLastActiveTick(engine.now())
    , m_claims(engine.settings().endGameTakeOver)
{
}

TTransmitManager::~TTransmitManager() = default;

TDownloadMap TTransmitManager::mapSnapshot() const
{
    Lock lock(m_engine.TransferLock);
    return m_map;
}

bool TTransmitManager::mapAllCompleted() const
{
    Lock lock(m_engine.TransferLock);
    return m_map.AllCompleted();
}

void TTransmitManager::lockDownload(const QString &folder)
{
    Lock lock(m_engine.TransferLock);
    m_files.lock(folder, FileName, m_engine.downloadFolder());
}

QString TTransmitManager::CreateDownloadMap(
    const QString &path, std::uint32_t size, std::uint32_t segmentSize, const QString &md5)
{
    FilePath = path;
    QString p = path;
    // Only a trailing ".data": a name such as "Mr.Data.mp3" keeps its own work files.
    if (p.endsWith(QStringLiteral(".data"), Qt::CaseInsensitive))
        p.chop(5);
    m_files.name(p + QStringLiteral(".map"), p + QStringLiteral(".data"));
    // The folder must exist; nothing here changes the process's current folder.
    if (!QFileInfo(folderOf(p)).isDir())
        throw FileError("the map's folder does not exist");
    if (FileName.isEmpty())
        FileName = QFileInfo(p).fileName();
    lockDownload(folderOf(p));
    TDownloadMap fresh;
    layOutDownloadMap(fresh, size, segmentSize, md5);
    m_files.saveMap(fresh);
    return m_files.mapPath();
}

void TTransmitManager::LoadDownloadMap(const QString &mapPath)
{
    if (m_active)
        return;
    Lock lock(m_engine.TransferLock);
    if (m_released)
        return;
    try {
        const QFileInfo info(mapPath);
        m_files.name(
            mapPath, info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".data"));
        if (!QFileInfo(info.absolutePath()).isDir())
            throw FileError("the map's folder does not exist");
        if (FileName.isEmpty())
            FileName = info.completeBaseName();
        lockDownload(info.absolutePath());

        TDownloadMap loaded;
        bool usable = false;
        if (const std::optional<QByteArray> text = m_files.readMapText()) {
            QBuffer buffer;
            buffer.setData(*text);
            buffer.open(QIODevice::ReadOnly);
            try {
                TTextComponentStreamer().LoadComponent(buffer, loaded);
                usable = loaded.Size == Filesize && loaded.FileMD5Code == FileMD5Code;
            } catch (const MapFormatError &) {
                usable = false;
            }
        }
        if (!usable) {
            // A map that does not read, or that belongs to another version of the file,
            // would block the file for ever: start again from scratch.
            m_files.discard();
            loaded = TDownloadMap();
            layOutDownloadMap(loaded, Filesize, kSegmentSize, FileMD5Code);
            m_files.saveMap(loaded);
        }

        const int digestFd = m_files.openData();
        m_map = std::move(loaded);
        // Without a descriptor of its own, FinishDownload hashes the whole file.
        m_digest.start(digestFd);
        recountProgress();
        m_active = true;
    } catch (const std::exception &e) {
        // The manager stays inactive; the manager thread ends it with this reason.
        fail(QString::fromStdString(e.what()));
    } catch (...) {
        logDroppedError(lcTransfer(), "LoadDownloadMap");
        fail(QStringLiteral("the download map could not be read"));
    }
}

void TTransmitManager::recountProgress() { m_progress.recount(m_map); }

std::pair<std::uint64_t, QByteArray> TTransmitManager::SaveDownloadMap()
{
    return { ++m_mapVersion, m_mapText.text(m_map) };
}

void TTransmitManager::writeMap(std::uint64_t version, const QByteArray &text)
{
    try {
        m_files.writeMap(version, text);
    } catch (const std::exception &e) {
        // The map on disk stays a segment behind, which only costs a re-fetch.
        fail(QString::fromStdString(e.what()));
    }
}

std::optional<int> TTransmitManager::GetFreeSegment()
{
    Lock lock(m_engine.TransferLock);
    if (!m_active || m_released)
        return std::nullopt;
    return m_claims.freeSegment(m_map);
}

bool TTransmitManager::AssignSegment(int position)
{
    Lock lock(m_engine.TransferLock);
    try {
        return !m_released && m_claims.assign(m_map, position);
    } catch (...) {
        // An error while testing counts as a refused claim.
        logDroppedError(lcTransfer(), "AssignSegment");
    }
    return false;
}

std::optional<SegmentRange> TTransmitManager::segmentRange(int position) const
{
    Lock lock(m_engine.TransferLock);
    if (position < 0 || position >= m_map.Segments().Count())
        return std::nullopt;
    const TSegment &s = m_map.Segments().Items(position);
    return SegmentRange { s.SegmentStart, s.SegmentEnd, s.SegmentMD5, s.Completed, position };
}

std::vector<SegmentRange> TTransmitManager::ClaimSegmentRun(bool freeOnly, bool *retry)
{
    if (retry)
        *retry = false;
    Lock lock(m_engine.TransferLock);
    if (!m_active || m_released)
        return {};
    return m_claims.claimRun(m_map, freeOnly, m_engine.now(), retry);
}

void TTransmitManager::ConfirmSegmentRun(std::uint64_t run)
{
    Lock lock(m_engine.TransferLock);
    m_claims.confirm(run);
}

void TTransmitManager::FinishSegmentRun(const std::vector<SegmentRange> &run)
{
    std::vector<std::pair<std::uint64_t, QByteArray>> saved;
    {
        Lock lock(m_engine.TransferLock);
        if (!run.empty())
            m_claims.endRun(run.front().run);
        for (const SegmentRange &r : run) {
            // A segment taken over by another run is given back by that run.
            if (!m_claims.leaveRun(r))
                continue;
            if (auto text = advanceSegment(r.position, r.start, 0, r.md5, false))
                saved.push_back(std::move(*text));
        }
    }
    // The last text saved holds every segment completed before it.
    if (!saved.empty())
        segmentCompleted(saved.back());
}

std::uint32_t TTransmitManager::WriteSegmentData(
    int position, const char *buffer, std::uint32_t count, std::uint32_t offset)
{
    Lock lock(m_engine.TransferLock);
    return writeSegmentLocked(position, buffer, count, offset);
}

std::uint32_t TTransmitManager::writeSegmentLocked(
    int position, const char *buffer, std::uint32_t count, std::uint32_t offset)
{
    if (m_released || !m_files.dataOpen() || position < 0 || position >= m_map.Segments().Count())
        return 0;
    const TSegment &s = m_map.Segments().Items(position);
    if (s.Completed)
        return 0;
    if (std::uint64_t(offset) + count > m_map.Size)
        return 0;
    // Only the segment's own bytes: the inclusive range brings one byte of the next.
    if (offset < s.SegmentBegin || offset >= s.SegmentEnd)
        return 0;
    const std::uint32_t n = std::min<std::uint32_t>(count, s.SegmentEnd - offset);
    if (QString error; !m_files.writeData(offset, buffer, n, &error)) {
        // A full disk or a lost file: no later segment can do better.
        fail(error);
        return 0;
    }
    return n;
}

void TTransmitManager::UpdateSegment(
    int position, std::uint32_t offset, std::uint32_t written, const QString &expectedMd5)
{
    std::optional<std::pair<std::uint64_t, QByteArray>> saved;
    {
        Lock lock(m_engine.TransferLock);
        saved = advanceSegment(position, offset, written, expectedMd5, false);
    }
    if (saved)
        segmentCompleted(*saved);
}

std::uint32_t TTransmitManager::StoreSegmentBytes(int position, const char *buffer, std::uint32_t count,
    std::uint32_t offset, const QString &expectedMd5, bool completeWhenFull, std::uint64_t run)
{
    std::uint32_t written = 0;
    std::optional<std::pair<std::uint64_t, QByteArray>> saved;
    {
        Lock lock(m_engine.TransferLock);
        if (!m_claims.holds(position, run))
            return 0; // taken over: its new owner fetches it
        written = writeSegmentLocked(position, buffer, count, offset);
        if (written > 0) {
            FLastActiveTick = m_engine.now();
            saved = advanceSegment(position, offset, written, expectedMd5, true);
            const TSegment &s = m_map.Segments().Items(position);
            if (completeWhenFull && !s.Completed && s.SegmentStart >= s.SegmentEnd) {
                saved = advanceSegment(position, offset, 0, expectedMd5, false);
                m_claims.forget(position); // completed, or free again after a wrong MD5
            }
        }
    }
    if (saved)
        segmentCompleted(*saved);
    return written;
}

std::optional<std::pair<std::uint64_t, QByteArray>> TTransmitManager::advanceSegment(
    int position, std::uint32_t offset, std::uint32_t written, const QString &expectedMd5, bool keepClaim)
{
    if (m_released || position < 0 || position >= m_map.Segments().Count())
        return std::nullopt;
    TSegment &s = m_map.Segments().Items(position);
    if (s.Completed)
        return std::nullopt;
    struct ClearInUse
    {
        TSegment &s;
        bool keep;
        ~ClearInUse()
        {
            if (!keep)
                s.InUse = false;
        }
    } clear { s, keepClaim };
    // Advance only over bytes that were written from SegmentStart on: a second worker's
    // reply that starts earlier or ends sooner never counts bytes twice.
    const std::uint64_t end = std::uint64_t(offset) + written;
    const bool advanced = written > 0 && offset <= s.SegmentStart && end > s.SegmentStart;
    if (advanced)
        s.SegmentStart = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, s.SegmentEnd));
    std::optional<std::pair<std::uint64_t, QByteArray>> saved;
    // A segment completes when its request ends, not with its last byte: the manager
    // thread stops every request once the map is complete, and would cut this one's
    // connection, which the next file wants to keep.
    if (!keepClaim && s.SegmentStart >= s.SegmentEnd) {
        if (!expectedMd5.trimmed().isEmpty() && GetSegmentMD5(position) != expectedMd5) {
            s.SegmentStart = s.SegmentBegin;
            s.SegmentMD5.clear();
            s.Completed = false;
        } else {
            s.SegmentStart = s.SegmentEnd;
            s.Completed = true;
            s.SegmentMD5 = expectedMd5;
            saved = SaveDownloadMap();
            FLastActiveTick = m_engine.now();
        }
    }
    recountProgress();
    return saved;
}

void TTransmitManager::segmentCompleted(const std::pair<std::uint64_t, QByteArray> &saved)
{
    // The segment's bytes are in the .data file already; the map file is rewritten
    // without holding up the other workers' segments.
    writeMap(saved.first, saved.second);
    // The manager thread hashes the completed beginning of the file while the workers
    // receive (digestCompletedSegments), and ends the download once the map is complete.
    m_engine.wakeManagerThread();
}

QString TTransmitManager::GetSegmentMD5(int position)
{
    Lock lock(m_engine.TransferLock);
    const TSegment &s = m_map.Segments().Items(position);
    QByteArray bytes = m_files.readData(s.SegmentBegin, s.SegmentEnd);
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return extlib::StreamMD5(buffer);
}

void TTransmitManager::digestCompletedSegments() { m_digest.hashCompleted(m_engine.TransferLock, m_map, m_released); }

void TTransmitManager::CheckCompleted()
{
    Lock lock(m_engine.TransferLock);
    if (m_map.AllCompleted()) {
        AbortHttpThreads();
        FAllReceived = true;
    }
}

void TTransmitManager::CheckFinished()
{
    if (FAllReceived && m_engine.HttpThreadList.Count(m_generation) == 0)
        FinishDownload();
}

void TTransmitManager::FinishDownload()
{
    Lock lock(m_engine.TransferLock);
    if (!m_map.AllCompleted() || m_released || !m_files.dataOpen() || FFinished)
        return;
    // The whole file's MD5: what the workers have hashed of its beginning, then the rest.
    const std::optional<QString> digest = m_digest.finish();
    QString md5 = digest.value_or(QString());
    if (!digest) {
        try {
            md5 = m_files.md5OfData();
        } catch (const std::exception &e) {
            qCWarning(lcTransfer) << "checking" << FileName << "failed:" << e.what();
        }
    }
    // Every worker has ended, so the map file holds the last segment; it stays as it
    // is when the file cannot be put in place.
    m_files.close();
    try {
        if (!md5.isEmpty() && md5 == FileMD5Code) {
            // Complete only once the file is in place.
            m_files.putInPlace();
            m_outcome = DownloadOutcome::Completed;
            FFinished = true;
            emit m_engine.events().downloadCompleted(FileMD5Code, m_generation);
        } else {
            m_files.discard();
            m_outcome = DownloadOutcome::Md5Mismatch;
            FFinished = true;
        }
    } catch (const std::exception &e) {
        // The verified .data and its map stay: once the obstacle is gone, the next start
        // checks them again without fetching anything.
        fail(QString::fromStdString(e.what()));
        m_outcome = DownloadOutcome::Failed;
        FFinished = true;
    }
}

void TTransmitManager::AbortHttpThreads() { m_engine.HttpThreadList.abortAll(true); }

void TTransmitManager::StopTransfer()
{
    // Every worker, also one still probing, so that a stopped download stops now.
    m_engine.HttpThreadList.abortAll(false);
}

void TTransmitManager::addUrl(const QByteArray &url) { m_addresses.add(url); }

void TTransmitManager::StartHttpThreads()
{
    auto [urls, direct] = m_addresses.take();
    for (const QByteArray &url : urls) {
        if (isDirectFileAddress(url))
            direct.append(url);
        else
            resolveLinkPage(url);
    }
    // Counted before the first starts, so that its run leaves the others their share.
    m_claims.workersStarting(int(direct.size()));
    for (const QByteArray &address : direct) {
        if (m_released)
            return;
        m_addresses.noteStarted(address);
        THttpDownload::Create(m_engine.HttpThreadList, shared_from_this(), address, m_engine.settings());
    }
}

void TTransmitManager::resolveLinkPage(const QByteArray &url)
{
    m_addresses.pageResolving();
    const auto done = [this](const QList<QByteArray> &addresses) {
        m_addresses.pageResolved(addresses);
        m_engine.wakeManagerThread();
    };
    try {
        m_engine.HttpThreadList.lanes().run(originOf(url.toStdString()), &m_addresses.pageStop(),
            [self = shared_from_this(), url, done](TransferLane &) {
                QList<QByteArray> addresses;
                try {
                    if (!self->released())
                        addresses = splitResolvedAddresses(self->m_engine.settings().parseWebLink(url));
                } catch (...) {
                    logDroppedError(lcTransfer(), "link page");
                }
                done(addresses);
            });
    } catch (const std::exception &e) {
        qCWarning(lcTransfer) << "link page" << url << "not fetched:" << e.what();
        done({});
    }
}

bool TTransmitManager::release(DownloadOutcome outcome)
{
    Lock lock(m_engine.TransferLock);
    if (m_released.exchange(true))
        return false;
    m_addresses.pageStop() = true;
    DownloadOutcome expected = DownloadOutcome::Running;
    m_outcome.compare_exchange_strong(expected, outcome);
    m_active = false;
    m_digest.stop();
    m_files.release();
    return true;
}

void TTransmitManager::fail(const QString &reason)
{
    if (m_failure.fail(reason))
        m_engine.wakeManagerThread();
}

void TTransmitManager::noteWorkerEnd(const QString &reason, bool aborted, bool wake, bool permanent)
{
    m_failure.noteWorkerEnd(reason, aborted, permanent);
    if (!wake)
        m_claims.workerEnded(); // the first of the two calls each worker makes at its end
    if (wake)
        m_engine.wakeManagerThread();
}

void TTransmitManager::failForLackOfWorkers()
{
    // Workers stopped from outside: whoever stopped them releases the download (or the
    // inactivity time-out does).
    if (const auto reason = m_failure.lackOfWorkers(!m_addresses.started().isEmpty()))
        fail(*reason);
}

} // namespace tunelix::transfer
