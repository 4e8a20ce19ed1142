/*
 * Keeps the first reason a download failed and tallies how its workers ended, so that once every
 * worker is gone lackOfWorkers can give a reason to fail with and decide whether every mirror
 * refused the file. fail, reason and the worker tallies share one mutex; the three flags are
 * atomics that are read without it.
 */
#include "transfer/DownloadFailure.h"

namespace tunelix::transfer {

bool DownloadFailure::fail(const QString &reason)
{
    std::lock_guard lock(m_mutex);
    if (m_failed.load())
        return false;
    m_reason = reason;
    m_failed = true;
    return true;
}

QString DownloadFailure::reason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

void DownloadFailure::noteWorkerEnd(const QString &reason, bool aborted, bool permanent)
{
    if (aborted)
        m_workerAborted = true;
    if (reason.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (!m_workerReasons.contains(reason))
        m_workerReasons.append(reason);
    // An end with an empty reason has already returned above, so it counts toward neither tally
    // and cannot change refused().
    ++(permanent ? m_permanentEnds : m_otherEnds);
}

std::optional<QString> DownloadFailure::lackOfWorkers(bool anyStarted)
{
    // Workers stopped from outside are no mirror's fault.
    if (m_workerAborted)
        return std::nullopt;
    QStringList reasons;
    {
        std::lock_guard lock(m_mutex);
        reasons = m_workerReasons;
        m_refused = m_permanentEnds > 0 && m_otherEnds == 0;
    }
    if (!anyStarted)
        return QStringLiteral("no usable download address");
    if (reasons.isEmpty())
        return QStringLiteral("every mirror ended before the file was complete");
    return reasons.join(QStringLiteral("; "));
}

} // namespace tunelix::transfer
