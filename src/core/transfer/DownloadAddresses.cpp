/*
 * Keeps one download's addresses under one mutex. add and pageResolved fill lists that take()
 * empties with a swap, while pageResolving and pageResolved bracket each link-page fetch through a
 * counter. hasPending counts that counter, so a download keeps waiting while a page is in flight
 * even when both lists are empty.
 */
#include "transfer/DownloadAddresses.h"

namespace tunelix::transfer {

void DownloadAddresses::add(const QByteArray &url)
{
    std::lock_guard lock(m_mutex);
    m_given.append(url);
}

bool DownloadAddresses::hasPending() const
{
    std::lock_guard lock(m_mutex);
    return !m_given.isEmpty() || !m_resolved.isEmpty() || m_resolving > 0;
}

QList<QByteArray> DownloadAddresses::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_given;
}

std::pair<QList<QByteArray>, QList<QByteArray>> DownloadAddresses::take()
{
    std::pair<QList<QByteArray>, QList<QByteArray>> taken;
    std::lock_guard lock(m_mutex);
    // The swap moves the contents out without copying and leaves both members empty.
    taken.first.swap(m_given);
    taken.second.swap(m_resolved);
    return taken;
}

void DownloadAddresses::noteStarted(const QByteArray &address)
{
    std::lock_guard lock(m_mutex);
    m_started.append(address);
}

QList<QByteArray> DownloadAddresses::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

void DownloadAddresses::pageResolving()
{
    std::lock_guard lock(m_mutex);
    ++m_resolving;
}

void DownloadAddresses::pageResolved(const QList<QByteArray> &addresses)
{
    std::lock_guard lock(m_mutex);
    m_resolved += addresses;
    // Each pageResolved must pair with one pageResolving, or the count never returns to zero and
    // hasPending stays true.
    --m_resolving;
}

} // namespace tunelix::transfer
