#pragma once

#include "platform/ProgramFolder.h"
#include "platform/SafeFolder.h"
#include "transfer/DownloadAddresses.h"
#include "transfer/DownloadDigest.h"
#include "transfer/DownloadFailure.h"
#include "transfer/DownloadFiles.h"
#include "transfer/DownloadMap.h"
#include "transfer/DownloadProgressMeter.h"
#include "transfer/SegmentClaims.h"
#include "transfer/TransferEngine.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tunelix::transfer {

// The direct addresses in a resolved link-page text: every "http://" or "https://" (any
// letter case) starts one, written back to back without separator; each comes back with
// its scheme in small letters. A text without either gives none.
QList<QByteArray> splitResolvedAddresses(const QByteArray &resolved);

// Whether an address names an ".mp3" directly (letter case ignored).
bool isDirectFileAddress(const QByteArray &address);

// Coordinates the download of one catalogue file: its map, its .map and .data files,
// the addresses not yet turned into workers. Shared ownership: the engine holds the
// current one, every worker holds its own, so a released manager stays valid but
// inert (released() is true; nothing reaches its files any more).
// Which thread calls what: see each operation; map, segment flags and the data file
// are guarded by the engine's TransferLock.
class TTransmitManager : public std::enable_shared_from_this<TTransmitManager>
{
public:
    explicit TTransmitManager(TransferEngine &engine);
    ~TTransmitManager();
    TTransmitManager(const TTransmitManager &) = delete;
    TTransmitManager &operator=(const TTransmitManager &) = delete;

    // Published properties, set by the GUI thread before the map is loaded.
    QString FileName;
    QString FileMD5Code;
    QString FilePath; // given to CreateDownloadMap; empty when resumed
    std::uint32_t Filesize = 0;

    bool Active() const { return m_active.load(); }
    bool AllReceived() const { return FAllReceived.load(); }
    bool Finished() const { return FFinished.load(); }
    bool released() const { return m_released.load(); }
    DownloadOutcome outcome() const { return m_outcome.load(); }
    std::uint64_t generation() const { return m_generation; }
    std::uint32_t LastActiveTick() const { return FLastActiveTick.load(); }
    // Bytes received so far and the rate (any thread, no lock); the manager thread
    // samples the rate.
    const DownloadProgressMeter &progress() const { return m_progress; }
    DownloadProgressMeter &progress() { return m_progress; }

    // A copy of the map (tests, tools); takes TransferLock.
    TDownloadMap mapSnapshot() const;
    // AllCompleted of the map, under TransferLock.
    bool mapAllCompleted() const;

    QString mapFileName() const { return m_files.mapPath(); }
    QString dataFileName() const { return m_files.dataPath(); }

    // Takes the download's lock in `folder` (the Ring folder, whose real path must lie in
    // its parent, the program folder) before any of its files is touched: one download of
    // a file at a time across processes. The lock dies with its process, so a killed
    // download stays resumable. Throws DownloadBusyError when another holds it,
    // UnsafePathError / FileError when the folder cannot be used. CreateDownloadMap and
    // LoadDownloadMap take it themselves when it was not taken before.
    void lockDownload(const QString &folder);

    // Why the download cannot go on (any thread); the first reason wins. The manager
    // thread then ends the download at once.
    void fail(const QString &reason);
    const DownloadFailure &failure() const { return m_failure; }
    // A worker's reason for ending without the download being complete
    // ("mirror 127.0.0.2: HTTP 503"); empty reasons are not recorded. `aborted`: it was
    // stopped from outside (whoever stopped it releases the download). `wake`: the
    // worker has ended, the manager thread looks at once. `permanent`: its mirror gave
    // an answer that asking again will not change (isPermanentHttpStatus). A worker
    // calls it twice at its end: first without `wake` (from then on it no longer counts
    // among the workers a run's fair share is reckoned over), then with it.
    void noteWorkerEnd(const QString &reason, bool aborted, bool wake, bool permanent = false);
    // Every address has been added (StartNextDownload is done with this manager): from
    // now on a download without workers has nothing more to wait for.
    void setAddressesComplete() { m_addresses.setComplete(); }
    // Manager thread: every worker has ended and segments are missing; fails with the
    // workers' reasons, or "no usable download address" when none was started. When
    // every worker that gave a reason ended on a permanent answer, failure().refused()
    // is true.
    void failForLackOfWorkers();

    // GUI thread. Lays out a fresh map for `path` (a trailing ".data" removed from it)
    // and writes it to path + ".map" (replaced atomically, never through a link).
    // Returns the map path. Throws on error.
    QString CreateDownloadMap(const QString &path, std::uint32_t size, std::uint32_t segmentSize, const QString &md5);
    // GUI thread. Reads the map and opens the .data file (created when missing); then
    // Active. A map that does not read, or whose Size or FileMD5Code differ from this
    // manager's Filesize and FileMD5Code, is discarded with its .data file and a fresh
    // map is laid out in its place. Any other failure leaves the manager inactive and
    // failed, with the reason.
    void LoadDownloadMap(const QString &mapPath);

    // Workers (under TransferLock inside).
    std::optional<int> GetFreeSegment();
    bool AssignSegment(int position);
    std::optional<SegmentRange> segmentRange(int position) const;
    // A run of segments for one ranged GET: SegmentClaims::claimRun.
    std::vector<SegmentRange> ClaimSegmentRun(bool freeOnly, bool *retry = nullptr);
    // The size probe of the worker that claimed `run` agreed: its run is its own now.
    void ConfirmSegmentRun(std::uint64_t run);
    // The request of a run has ended: each segment still in the run completes when its
    // bytes are all in (checked against its MD5), and its claim is given back.
    void FinishSegmentRun(const std::vector<SegmentRange> &run);
    // Writes the bytes of the segment at `offset` into the .data file, only the part
    // that lies inside the segment and never past the map's Size; nothing when the
    // segment is Completed or the manager released. Returns the bytes written; a write
    // error (a full disk) fails the download with the system's reason.
    std::uint32_t WriteSegmentData(int position, const char *buffer, std::uint32_t count, std::uint32_t offset);
    // Records `written` bytes written at `offset` (none: the end of a request whose
    // bytes were stored as they came): SegmentStart advances only to the end of bytes
    // actually written from it; a full segment is checked against `expectedMd5` (when
    // not blank) and completed, the map file rewritten. InUse is cleared in every case.
    void UpdateSegment(int position, std::uint32_t offset, std::uint32_t written, const QString &expectedMd5);
    // A GET's bytes as they arrive: writes them (as WriteSegmentData) and advances
    // SegmentStart over them, but keeps the claim and leaves the completion to the
    // UpdateSegment that ends the request; so a slow or cut reply keeps what came and the
    // segment's next request starts where it stopped. Arriving bytes are activity: the
    // inactivity time-out counts silence, not segments. Returns the bytes written.
    // `run` (not 0): the bytes are written only while the segment belongs to that run,
    // none once another worker has taken it over. `completeWhenFull` (a segment inside a
    // run, whose request goes on to the next segment): once all its bytes are in, it is
    // checked and completed at once, or made free again when its MD5 differs; the map is
    // rewritten as after UpdateSegment.
    std::uint32_t StoreSegmentBytes(int position, const char *buffer, std::uint32_t count, std::uint32_t offset,
        const QString &expectedMd5, bool completeWhenFull = false, std::uint64_t run = 0);
    QString GetSegmentMD5(int position);
    // Manager thread, woken after each completed segment: hashes the completed segments
    // that follow the file's hashed beginning, while the workers go on receiving, so
    // that FinishDownload has little left to read. Never waits for another thread doing
    // the same.
    void digestCompletedSegments();

    // Manager thread.
    void CheckCompleted();
    void CheckFinished();
    void FinishDownload();
    void StartHttpThreads();
    // Any thread; uses nothing of this manager's own state.
    void AbortHttpThreads();
    void StopTransfer();

    // GUI thread: an address for StartHttpThreads (under the list's own lock, so no
    // address is lost or started twice).
    void addUrl(const QByteArray &url);
    // The addresses waiting, being resolved and started (any thread).
    const DownloadAddresses &addresses() const { return m_addresses; }

    // Engine: closes the files and records the outcome; true the first time only.
    bool release(DownloadOutcome outcome);

    static constexpr int FEndGameLimit = SegmentClaims::FEndGameLimit;

private:
    // The map's text as it stands, numbered (TransferLock); written by writeMap().
    std::pair<std::uint64_t, QByteArray> SaveDownloadMap();
    // WriteSegmentData and UpdateSegment's work under TransferLock; advanceSegment returns
    // the map text to write when the segment completed.
    std::uint32_t writeSegmentLocked(int position, const char *buffer, std::uint32_t count, std::uint32_t offset);
    std::optional<std::pair<std::uint64_t, QByteArray>> advanceSegment(
        int position, std::uint32_t offset, std::uint32_t written, const QString &expectedMd5, bool keepClaim);
    // After a segment completed: its map text to disk, and the manager thread told when
    // it was the last one.
    void segmentCompleted(const std::pair<std::uint64_t, QByteArray> &saved);
    // Replaces the .map file with a saved text (MapFileWriter; no TransferLock needed:
    // other workers go on meanwhile); a failure to write fails the download.
    void writeMap(std::uint64_t version, const QByteArray &text);
    void recountProgress();

    TransferEngine &m_engine;
    const std::uint64_t m_generation;

    TDownloadMap m_map; // TransferLock
    DownloadFiles m_files; // its .data: TransferLock

    std::atomic<bool> m_active { false };
    std::atomic<bool> FAllReceived { false };
    std::atomic<bool> FFinished { false };
    std::atomic<bool> m_released { false };
    std::atomic<DownloadOutcome> m_outcome { DownloadOutcome::Running };
    std::atomic<std::uint32_t> FLastActiveTick;
    DownloadProgressMeter m_progress;

    DownloadFailure m_failure;

    // A link page is fetched on a lane of its own, never on the manager thread, whose
    // checks a slow page would hold up; its addresses come back to m_addresses and the
    // manager thread's next pass starts their workers.
    void resolveLinkPage(const QByteArray &url);
    DownloadAddresses m_addresses;
    SegmentClaims m_claims; // TransferLock, but for its worker count

    std::uint64_t m_mapVersion = 0; // TransferLock: texts saved so far
    TDownloadMapText m_mapText; // TransferLock: the text of the last version, for the next

    DownloadDigest m_digest;
};

} // namespace tunelix::transfer
