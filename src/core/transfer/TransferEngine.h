#pragma once

#include "platform/HeldFolder.h"
#include "transfer/WorkerLanes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunelix::transfer {

class TTransmitManager;
class THttpDownload;
class TManagerThread;

// Values the engine runs with. The defaults are the system's; tests shorten the
// time-outs and point the link-page resolver at their own servers.
struct EngineSettings
{
    // A download that completes no segment for longer than this is stopped.
    std::uint32_t inactivityTimeoutMs = 15000;
    // A worker's request fails after this many seconds without data (also the connect time-out).
    long stallSeconds = 30;
    // ...and so does an average below this many bytes a second over stallSeconds: far
    // below any real mirror, far above a server that drips a byte at a time.
    long minSpeedBytesPerSecond = 1024;
    QByteArray userAgent = QByteArrayLiteral("Mozilla/3.0 (compatible)");
    // The only CAs trusted for https:// (a PEM file; TUNELIX_CA_FILE, read by the
    // program's main), for the workers and the link pages; empty: the system's store.
    std::string caFile = {};
    // A worker's pause after each segment before it claims the next. 0: it only yields
    // the processor, which is what the pause is for; a millisecond's sleep costs far
    // more than that on a busy machine (100 files of 320 KB: 1.6-2.0 s against 2.4-2.5 s).
    int segmentPauseMs = 0;
    // The manager thread's pause between passes.
    int passIntervalMs = 3;
    // Expands an address that names no ".mp3" into direct addresses (a link page).
    std::function<QByteArray(const QByteArray &)> parseWebLink;
    // Off by default. On: a worker that finds no free segment may also take over the
    // claimed, incomplete segment with the most bytes missing (once per segment), so a
    // slow mirror's last segment does not hold up the end. Measured by the benchmark
    // against the standard second-assignment rule.
    bool endGameTakeOver = false;
    // The 32-bit millisecond tick (tests move it by hand).
    std::function<std::uint32_t()> tick;
};

// How a download ended; reported once per manager when it is released.
enum class DownloadOutcome {
    Running, // not released yet
    Completed, // verified, renamed into place, catalogue told
    Md5Mismatch, // the whole file failed its check; .data and .map deleted
    TimedOut, // no segment completed within the inactivity time-out; resumes from its map
    Stopped, // released by the user's choice or by the end of the program
    NoMap, // the map (or its .data file) could not be laid out or read: the download
           // failed before it became active; nothing was fetched
    Failed, // ended at once with a reason: no usable address, every mirror dropped,
            // a write error, the finished file could not be put in place
    Refused, // every mirror gave a permanent HTTP answer (403, 404, 410, ...): trying
             // again later will not help, only a new request of the user
};

const char *outcomeText(DownloadOutcome outcome);

// The engine's events, raised on the manager thread, possibly while TransferLock is held.
// Any number of receivers may connect. A receiver with a context object on another thread
// gets a queued call (DownloadQueue, tunelix-get); a lambda connected without one runs on
// the manager thread and must not block.
class TransferEvents : public QObject
{
    Q_OBJECT
signals:
    // A download was verified, renamed into place and is to be marked in the catalogue.
    void downloadCompleted(const QString &md5, quint64 generation);
    // A download ended and its manager was released, once per manager. `reason` says
    // why one that did not complete ended (empty when it did).
    void managerReleased(quint64 generation, tunelix::transfer::DownloadOutcome outcome, const QString &reason);
};

// The thread-safe list of live workers. A worker adds itself when it starts and marks
// itself finished as the last thing its thread does; the manager thread joins
// finished threads (reap), and the close route joins all of them.
// Lock order: TransferLock may be held while taking this list's lock, never the reverse.
class THttpThreadList
{
public:
    ~THttpThreadList();

    void Add(std::shared_ptr<THttpDownload> worker);
    // Workers whose body has not ended yet; `generation` 0 counts every download's.
    int Count(std::uint64_t generation = 0) const;
    // Aborts the running request of the workers, from the last to the first, yielding
    // the processor after each one stopped so that it can wind down first.
    // `onlyConnected`: only workers past their size probe.
    void abortAll(bool onlyConnected);
    // Joins the threads of workers whose body has ended and drops them.
    void reapFinished();
    // No worker left, running or waiting to be joined.
    bool empty() const;
    // Aborts every worker and joins every thread (close route).
    void joinAll();

    // The threads and libcurl handles the workers run on.
    WorkerLanes &lanes() { return m_lanes; }

private:
    WorkerLanes m_lanes; // first: its threads end after every worker was joined
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<THttpDownload>> m_workers;
};

// The process-wide objects of the transfer engine, made once and handed to whoever
// needs them (the client's context owns one; tunelix-get and tests make their own).
// Threads: the manager thread drives TheTransmitManager; workers reach only the
// manager they were started for; the GUI thread creates and releases managers.
class TransferEngine
{
public:
    // `downloadFolder`: where the downloads' Ring folder is held open, shared by several
    // engines of one run (tunelix-get's); its own when none is given.
    explicit TransferEngine(EngineSettings settings = {}, std::shared_ptr<HeldFolder> downloadFolder = {});
    // Runs shutdown().
    ~TransferEngine();
    TransferEngine(const TransferEngine &) = delete;
    TransferEngine &operator=(const TransferEngine &) = delete;

    const EngineSettings &settings() const { return m_settings; }
    // The Ring folder every download of the run writes into, held open (opened by the
    // first download, again only when it was removed and made anew). Any thread.
    HeldFolder &downloadFolder() { return *m_downloadFolder; }
    TransferEvents &events() { return m_events; }

    // The current manager, or none. Any thread; a copy keeps the object alive, so a
    // released manager is never freed under a thread that still holds it.
    std::shared_ptr<TTransmitManager> TheTransmitManager() const;
    // Makes `manager` the current one (the caller checked there was none).
    void setTheTransmitManager(std::shared_ptr<TTransmitManager> manager);
    // Releases `manager` with `outcome`: it stops being current (when it still is),
    // closes its files and reports managerReleased once. Any thread; takes
    // TransferLock, so never call it while waiting for the GUI thread.
    void releaseManager(const std::shared_ptr<TTransmitManager> &manager, DownloadOutcome outcome);

    // Starts TheManagerThread (once).
    void startManagerThread();
    // Close route: stop and join the manager thread, abort and join every worker,
    // release the current manager (its files stay as the last completed segment left them).
    void shutdown();

    std::uint64_t newGeneration() { return ++m_generation; }
    // Wakes the manager thread now (a new manager, a completed segment, an ended worker),
    // so that no step waits for the next pass; while no download runs it sleeps.
    void wakeManagerThread();
    std::uint32_t now() const { return m_settings.tick(); }

    // Workers whose body has not ended yet, of one download (0: of every download).
    int workerCount(std::uint64_t generation = 0) const { return HttpThreadList.Count(generation); }
    // Aborts the running request of the workers; `onlyConnected`: only of those past
    // their size probe (the teardown's first step).
    void abortWorkers(bool onlyConnected) { HttpThreadList.abortAll(onlyConnected); }

private:
    friend class TTransmitManager;
    friend class TManagerThread;

    // The live workers and the thread that drives the current manager; the engine's
    // own, reached from outside only through the calls above.
    THttpThreadList HttpThreadList;
    std::unique_ptr<TManagerThread> TheManagerThread;

    // Guards the current download map, its segments' flags and its open files; the
    // managers take it, nothing outside the engine does.
    std::recursive_mutex TransferLock;
    EngineSettings m_settings;
    const std::shared_ptr<HeldFolder> m_downloadFolder;
    TransferEvents m_events;
    mutable std::mutex m_managerMutex; // guards m_manager only; a leaf lock
    std::shared_ptr<TTransmitManager> m_manager;
    std::atomic<std::uint64_t> m_generation { 0 };
    bool m_shutDown = false;
};

} // namespace tunelix::transfer
