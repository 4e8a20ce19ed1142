/*
 * Turns download outcomes into text, keeps the list of worker threads under its own mutex, and
 * builds and tears down the engine. Workers are added as they start, counted per download,
 * aborted, reaped once finished and joined on close. The engine fills in a default tick and
 * link-page resolver, and swaps the current manager under a leaf lock. Shutdown goes in a fixed
 * order: manager thread, then workers, then lanes, then the current manager, released as Stopped.
 */
#include "transfer/TransferEngine.h"

#include "extlib/WebLinkParser.h"
#include "platform/Tick.h"
#include "transfer/HttpDownload.h"
#include "transfer/ManagerThread.h"
#include "transfer/TransmitManager.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tunelix::transfer {

const char *outcomeText(DownloadOutcome outcome)
{
    switch (outcome) {
    case DownloadOutcome::Running:
        return "running";
    case DownloadOutcome::Completed:
        return "completed";
    case DownloadOutcome::Md5Mismatch:
        return "MD5 mismatch: the downloaded file was deleted";
    case DownloadOutcome::TimedOut:
        return "timed out: no segment completed in time";
    case DownloadOutcome::Stopped:
        return "stopped";
    case DownloadOutcome::NoMap:
        return "the download map could not be laid out or read";
    case DownloadOutcome::Failed:
        return "failed";
    case DownloadOutcome::Refused:
        return "refused: every mirror answered that the file is not to be had";
    }
    // A value outside the listed enumerators, such as one cast from an integer, falls through the
    // switch to here.
    return "?";
}

// ---------------------------------------------------------------- THttpThreadList

THttpThreadList::~THttpThreadList() { joinAll(); }

void THttpThreadList::Add(std::shared_ptr<THttpDownload> worker)
{
    std::lock_guard lock(m_mutex);
    m_workers.push_back(std::move(worker));
}

int THttpThreadList::Count(std::uint64_t generation) const
{
    std::lock_guard lock(m_mutex);
    // A finished worker stays in the list until it is reaped, but it is no longer counted;
    // generation 0 matches every worker.
    return static_cast<int>(std::count_if(m_workers.begin(), m_workers.end(),
        [&](const auto &w) { return !w->finished() && (generation == 0 || w->generation() == generation); }));
}

void THttpThreadList::abortAll(bool onlyConnected)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_workers.rbegin(); it != m_workers.rend(); ++it) {
        if ((*it)->finished())
            continue;
        // The yield happens only when abort reports that it stopped something; already finished
        // workers are skipped.
        if ((*it)->abort(onlyConnected))
            std::this_thread::yield();
    }
}

bool THttpThreadList::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_workers.empty();
}

void THttpThreadList::reapFinished()
{
    std::vector<std::shared_ptr<THttpDownload>> done;
    {
        std::lock_guard lock(m_mutex);
        // The stable partition keeps the running workers at the front in their order, and the
        // finished ones are moved out under the lock.
        auto split
            = std::stable_partition(m_workers.begin(), m_workers.end(), [](const auto &w) { return !w->finished(); });
        done.assign(std::make_move_iterator(split), std::make_move_iterator(m_workers.end()));
        m_workers.erase(split, m_workers.end());
    }
    // The joins run after the lock is let go, so Add and Count from other threads are not held up.
    for (auto &w : done)
        w->join(); // its body has ended: this returns at once
}

void THttpThreadList::joinAll()
{
    std::vector<std::shared_ptr<THttpDownload>> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto &w : m_workers)
            w->abort(false);
        all.swap(m_workers);
    }
    for (auto &w : all)
        w->join();
}

// ---------------------------------------------------------------- TransferEngine

TransferEngine::TransferEngine(EngineSettings settings, std::shared_ptr<HeldFolder> downloadFolder)
    : m_settings(std::move(settings))
    , m_downloadFolder(downloadFolder ? std::move(downloadFolder) : std::make_shared<HeldFolder>())
{
    if (!m_settings.tick)
        m_settings.tick = [] { return tunelix::tickCount(); };
    if (!m_settings.parseWebLink)
        m_settings.parseWebLink = [caFile = m_settings.caFile](const QByteArray &address) {
            return extlib::parseWebLink(address, 2047, caFile);
        };
}

TransferEngine::~TransferEngine() { shutdown(); }

std::shared_ptr<TTransmitManager> TransferEngine::TheTransmitManager() const
{
    std::lock_guard lock(m_managerMutex);
    return m_manager;
}

void TransferEngine::setTheTransmitManager(std::shared_ptr<TTransmitManager> manager)
{
    {
        std::lock_guard lock(m_managerMutex);
        m_manager = std::move(manager);
    }
    // The wake comes after the leaf lock is released.
    wakeManagerThread();
}

void TransferEngine::wakeManagerThread()
{
    if (TheManagerThread)
        TheManagerThread->wake();
}

void TransferEngine::releaseManager(const std::shared_ptr<TTransmitManager> &manager, DownloadOutcome outcome)
{
    if (!manager)
        return;
    {
        std::lock_guard lock(m_managerMutex);
        // The current manager is cleared only when it is still this one: a newer manager set
        // meanwhile stays current.
        if (m_manager == manager)
            m_manager.reset();
    }
    // release is true only on its first call, so managerReleased fires once per manager even when
    // two threads release it.
    if (manager->release(outcome))
        emit m_events.managerReleased(manager->generation(), manager->outcome(), manager->failure().reason());
}

void TransferEngine::startManagerThread()
{
    // The thread object is made only once; start is called on every call.
    if (!TheManagerThread)
        TheManagerThread = std::make_unique<TManagerThread>(*this);
    TheManagerThread->start();
}

void TransferEngine::shutdown()
{
    // A second call does nothing, as when the destructor runs after an explicit shutdown.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Order matters: nothing may start new workers once we begin joining them, and
    // the workers' manager (with its open .data file) is released only after they
    // have all ended, so no write is cut in half.
    if (TheManagerThread)
        TheManagerThread->stop();
    HttpThreadList.joinAll();
    // A link page still being fetched on a lane uses the settings and wakes the manager
    // thread: the lanes end before any of that goes.
    HttpThreadList.lanes().stop();
    releaseManager(TheTransmitManager(), DownloadOutcome::Stopped);
}

} // namespace tunelix::transfer
