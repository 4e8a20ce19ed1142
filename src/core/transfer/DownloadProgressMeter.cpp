/*
 * Copies a download map's byte and segment counts into atomics, and feeds byte snapshots to the
 * rate at most once per kSampleMs.
 */
#include "transfer/DownloadProgressMeter.h"

#include "platform/Tick.h"

namespace tunelix::transfer {

void DownloadProgressMeter::recount(const TDownloadMap &map)
{
    m_bytesDone = map.BytesDone();
    m_segmentCount = map.Segments().Count();
}

void DownloadProgressMeter::sample(std::uint32_t now)
{
    // The first call always samples because no start tick exists yet; after that, a call at tick
    // 300 following one at 100 is skipped (200 < 250).
    if (m_startTick && ticksSince(now, m_sampleTick) < kSampleMs)
        return;
    if (!m_startTick)
        m_startTick = now;
    m_sampleTick = now;
    // The rate receives the total bytes against the milliseconds elapsed since the first sample.
    m_bytesPerSecond = m_rate.add(bytesDone(), std::int64_t(ticksSince(now, *m_startTick)));
}

} // namespace tunelix::transfer
