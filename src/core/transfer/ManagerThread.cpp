#include "transfer/ManagerThread.h"

#include "platform/Logging.h"
#include "platform/Tick.h"
#include "transfer/TransmitManager.h"

#include <chrono>

namespace tunelix::transfer {

using tunelix::lcTransfer;

bool inactivityExpired(std::uint32_t now, std::uint32_t lastActive, std::uint32_t limitMs)
{
    return ticksSince(now, lastActive) > limitMs;
}

TManagerThread::TManagerThread(TransferEngine &engine)
    : m_engine(engine)
{
}

TManagerThread::~TManagerThread() { stop(); }

void TManagerThread::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

void TManagerThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_thread.request_stop(); // also ends the wait for a wake-up
    m_thread.join();
}

void TManagerThread::wake()
{
    {
        std::lock_guard lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeUp.notify_one();
}

void TManagerThread::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        if (!pass())
            continue; // a time-out released the manager: begin the next pass at once
        m_engine.HttpThreadList.reapFinished();
        const bool idle = !m_engine.TheTransmitManager() && m_engine.HttpThreadList.empty();
        std::unique_lock lock(m_wakeMutex);
        if (idle)
            m_wakeUp.wait(lock, stop, [this] { return m_woken; });
        else
            m_wakeUp.wait_for(
                lock, stop, std::chrono::milliseconds(m_engine.settings().passIntervalMs), [this] { return m_woken; });
        m_woken = false;
    }
}

bool TManagerThread::pass()
{
    // Errors of a pass are dropped: the loop must go on.
    try {
        const auto manager = m_engine.TheTransmitManager();
        if (!manager)
            return true;
        if (inactivityExpired(m_engine.now(), manager->LastActiveTick(), m_engine.settings().inactivityTimeoutMs)) {
            manager->StopTransfer();
            m_engine.releaseManager(manager, DownloadOutcome::TimedOut);
            return false;
        }
        manager->progress().sample(m_engine.now());
        if (manager->addresses().hasPending())
            manager->StartHttpThreads();
        if (manager->Active()) {
            // Overlaps the whole file's MD5 with the workers' receiving: on a fast mirror
            // the hash is the largest cost of a download after the bytes themselves.
            manager->digestCompletedSegments();
            CheckTransmitManager();
        }
        // Nothing more can happen to a download that failed, or whose every worker has
        // ended before all its segments were in: end it now with the reason instead of
        // waiting out the inactivity time-out.
        if (!manager->failure().failed() && !manager->AllReceived() && manager->addresses().complete()
            && !manager->addresses().hasPending() && m_engine.HttpThreadList.Count(manager->generation()) == 0)
            manager->failForLackOfWorkers();
        if (manager->failure().failed() && !manager->released()) {
            // A manager that never became active failed to lay out or load its map:
            // nothing was fetched.
            const DownloadOutcome outcome = !manager->Active() ? DownloadOutcome::NoMap
                : manager->failure().refused()                 ? DownloadOutcome::Refused
                                                               : DownloadOutcome::Failed;
            manager->StopTransfer();
            m_engine.releaseManager(manager, outcome);
            return false;
        }
    } catch (const std::exception &e) {
        qCWarning(lcTransfer) << "manager thread:" << e.what();
    } catch (...) {
        qCWarning(lcTransfer) << "manager thread: unknown error";
    }
    return true;
}

void TManagerThread::CheckTransmitManager()
{
    const auto manager = m_engine.TheTransmitManager();
    if (!manager)
        return;
    // The steps follow one another in one pass when each is ready: a finished download
    // does not wait a pass per step before the next one can start.
    if (!manager->AllReceived())
        manager->CheckCompleted();
    if (manager->AllReceived() && !manager->Finished())
        manager->CheckFinished();
    if (manager->Finished())
        m_engine.releaseManager(manager, manager->outcome());
}

} // namespace tunelix::transfer
