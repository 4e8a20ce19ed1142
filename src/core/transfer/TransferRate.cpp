/*
 * Computes bytes per second over a sliding window of (ms, bytes) snapshots, and drops the history
 * whenever either value goes backwards.
 */
#include "transfer/TransferRate.h"

namespace tunelix::transfer {

double TransferRate::add(std::uint64_t bytesDone, std::int64_t ms)
{
    if (!m_samples.empty() && (bytesDone < m_samples.back().second || ms < m_samples.back().first))
        m_samples.clear();
    m_samples.emplace_back(ms, bytesDone);
    // The oldest sample is dropped only when the next one is itself at least kWindowMs old. With
    // samples at 0, 1000 and 2500, a sample added at 4000 drops 0 and then keeps 1000, so the rate
    // is measured over 3000 ms.
    while (m_samples.size() > 2 && ms - m_samples[1].first >= kWindowMs)
        m_samples.pop_front();
    const auto &[firstMs, firstBytes] = m_samples.front();
    if (ms <= firstMs)
        return 0.0;
    return static_cast<double>(bytesDone - firstBytes) * 1000.0 / static_cast<double>(ms - firstMs);
}

} // namespace tunelix::transfer
