/*
 * Holds one download's running MD5 and how many leading segments it covers. start resets both.
 * hashCompleted gathers, under the map's lock, the run of completed segments from m_segments on,
 * then hashes them holding only m_mutex. finish and stop take m_mutex, so they wait for a hash in
 * progress.
 */
#include "transfer/DownloadDigest.h"

#include <utility>
#include <vector>

namespace tunelix::transfer {

void DownloadDigest::start(int reader)
{
    std::lock_guard lock(m_mutex);
    m_segments = 0;
    m_digest = reader >= 0 ? std::make_unique<PrefixDigest>(FileDescriptor(reader)) : nullptr;
}

void DownloadDigest::hashCompleted(
    std::recursive_mutex &mapLock, const TDownloadMap &map, const std::atomic<bool> &stopped)
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    {
        std::lock_guard mapLocked(mapLock);
        // try_lock is used while the map's lock is held, so a second hasher returns rather than
        // blocking the workers.
        if (stopped || !lock.try_lock() || !m_digest)
            return;
        const auto &segments = map.Segments();
        // The run stops at the first incomplete segment, so a gap holds back later segments until
        // it completes.
        for (; m_segments < segments.Count() && segments.Items(m_segments).Completed; ++m_segments) {
            const TSegment &s = segments.Items(m_segments);
            ranges.emplace_back(s.SegmentBegin, s.SegmentEnd);
        }
    }
    for (const auto &[begin, end] : ranges) {
        // A failed read drops the digest, so finish gives nothing and the whole file is read at
        // the end.
        if (!m_digest->add(begin, end)) {
            m_digest.reset();
            return;
        }
    }
}

std::optional<QString> DownloadDigest::finish()
{
    std::lock_guard lock(m_mutex); // a thread still hashing finishes first
    std::optional<QString> md5;
    if (m_digest)
        md5 = m_digest->finish();
    m_digest.reset();
    return md5;
}

void DownloadDigest::stop()
{
    std::lock_guard lock(m_mutex);
    m_digest.reset();
}

} // namespace tunelix::transfer
