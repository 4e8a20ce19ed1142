#pragma once

#include "transfer/TransferEngine.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tunelix::transfer {

// Whether a download last active at `lastActive` has been idle for more than
// `limitMs` at `now`; 32-bit ticks, correct across the counter's wrap.
bool inactivityExpired(std::uint32_t now, std::uint32_t lastActive, std::uint32_t limitMs);

// Drives the current manager: inactivity time-out, starting workers, completion,
// verification, release. While a download runs, one pass at least every
// passIntervalMs, and at once when woken (a segment completed, a worker ended); with no
// download and no worker left it sleeps until a new manager wakes it. stop() ends and
// joins it.
class TManagerThread
{
public:
    explicit TManagerThread(TransferEngine &engine);
    // Stops and joins.
    ~TManagerThread();

    void start();
    void stop();
    // Any thread: the next pass starts now.
    void wake();

    // One pass of the loop body (the thread calls it; tests call it directly).
    // Returns false when the pass released a timed-out manager.
    bool pass();

private:
    void CheckTransmitManager();
    void run(std::stop_token stop);

    TransferEngine &m_engine;
    std::mutex m_wakeMutex;
    std::condition_variable_any m_wakeUp; // also woken by a stop request
    bool m_woken = false; // m_wakeMutex
    std::jthread m_thread; // last: ended before the members it uses go
};

} // namespace tunelix::transfer
