#pragma once

#include "transfer/DownloadMap.h"
#include "transfer/TransferRate.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace tunelix::transfer {

// How far one download has come and how fast: bytes in the partial file (in-flight
// segments' bytes included) and the rate over the last few seconds. Counted under the
// map's lock, sampled by the manager thread, read by any thread without a lock.
class DownloadProgressMeter
{
public:
    std::uint64_t bytesDone() const { return m_bytesDone.load(); }
    int segmentCount() const { return m_segmentCount.load(); }
    // Bytes a second over the last few seconds.
    double bytesPerSecond() const { return m_bytesPerSecond.load(); }

    // Under the map's lock: counts the map as it stands.
    void recount(const TDownloadMap &map);
    // Manager thread: adds a snapshot of bytesDone() at `now` to the rate, at most one
    // every kSampleMs.
    void sample(std::uint32_t now);
    static constexpr std::uint32_t kSampleMs = 250;

private:
    std::atomic<std::uint64_t> m_bytesDone { 0 };
    std::atomic<int> m_segmentCount { 0 };
    std::atomic<double> m_bytesPerSecond { 0.0 };
    TransferRate m_rate; // manager thread
    std::optional<std::uint32_t> m_startTick; // manager thread: the first sample's tick
    std::uint32_t m_sampleTick = 0; // manager thread: the last sample's tick
};

} // namespace tunelix::transfer
