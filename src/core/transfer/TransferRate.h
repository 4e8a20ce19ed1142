#pragma once

#include <cstdint>
#include <deque>
#include <utility>

namespace tunelix::transfer {

// The rate of a download over the last few seconds, from snapshots of its byte count.
// A count that went back (a map discarded and begun again) starts afresh. Not
// thread-safe: one thread adds (the manager thread), the result is published by whoever
// owns it.
class TransferRate
{
public:
    // Adds a snapshot taken at `ms` (any steady clock) and returns the rate in bytes a
    // second: the bytes between the oldest snapshot still in the window and this one.
    double add(std::uint64_t bytesDone, std::int64_t ms);
    void reset() { m_samples.clear(); }

    static constexpr std::int64_t kWindowMs = 3000;

private:
    std::deque<std::pair<std::int64_t, std::uint64_t>> m_samples; // (ms, bytes), oldest first
};

} // namespace tunelix::transfer
