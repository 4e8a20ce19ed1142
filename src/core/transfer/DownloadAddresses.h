#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>
#include <utility>

namespace tunelix::transfer {

// The addresses of one download on their way to workers: those given by the caller, the
// direct addresses that link pages gave, the link pages still being fetched, and those
// workers were started for. Any thread; one lock of its own, a leaf.
class DownloadAddresses
{
public:
    // An address from the caller (the GUI thread's start of a download).
    void add(const QByteArray &url);
    // Addresses not yet turned into workers, link pages still being fetched included.
    bool hasPending() const;
    // The caller's addresses not taken yet.
    QList<QByteArray> pending() const;
    // Takes what is waiting: the caller's addresses and the direct ones that link pages gave.
    std::pair<QList<QByteArray>, QList<QByteArray>> take();
    // A worker was started for `address`.
    void noteStarted(const QByteArray &address);
    QList<QByteArray> started() const;
    // Every address has been added: from then on a download without workers has nothing
    // more to wait for.
    void setComplete() { m_complete = true; }
    bool complete() const { return m_complete.load(); }

    // A link page is being fetched; until pageResolved, the download waits for it.
    void pageResolving();
    // Its direct addresses, for the next take().
    void pageResolved(const QList<QByteArray> &addresses);
    // Read by the lane that fetches link pages: set when the download is released.
    std::atomic<bool> &pageStop() { return m_pageStop; }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_given; // m_mutex
    QList<QByteArray> m_resolved; // m_mutex
    int m_resolving = 0; // m_mutex
    QList<QByteArray> m_started; // m_mutex
    std::atomic<bool> m_pageStop { false };
    std::atomic<bool> m_complete { false };
};

} // namespace tunelix::transfer
