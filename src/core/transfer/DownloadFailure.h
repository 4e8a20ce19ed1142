#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace tunelix::transfer {

// Why one download cannot go on: the first reason given, and what each worker said when
// it ended, from which a download left without workers gets its reason and whether every
// mirror refused the file for good. Any thread; one lock of its own, a leaf.
class DownloadFailure
{
public:
    // Records the reason; true only for the first one (that one stands).
    bool fail(const QString &reason);
    bool failed() const { return m_failed.load(); }
    QString reason() const;

    // A worker ended without the file being complete; see TTransmitManager::noteWorkerEnd.
    void noteWorkerEnd(const QString &reason, bool aborted, bool permanent);

    // Every worker has ended with segments missing: the reason to fail with, or none when
    // a worker was stopped from outside (whoever stopped it ends the download). Sets
    // refused() when every worker that gave a reason ended on a permanent answer.
    std::optional<QString> lackOfWorkers(bool anyStarted);
    bool refused() const { return m_refused.load(); }

private:
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_workerAborted { false };
    std::atomic<bool> m_refused { false };
    mutable std::mutex m_mutex;
    QString m_reason; // m_mutex
    QStringList m_workerReasons; // m_mutex
    int m_permanentEnds = 0; // m_mutex: workers ended on a permanent answer
    int m_otherEnds = 0; // m_mutex: workers ended for any other reason
};

} // namespace tunelix::transfer
