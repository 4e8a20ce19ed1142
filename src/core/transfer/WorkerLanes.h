#pragma once

#include "net/Curl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tunelix::transfer {

// One thread and one libcurl easy handle that run workers one after another. A catalogue
// is thousands of small files fetched in turn from the same mirrors: a new download's
// worker for a mirror runs on the lane that last talked to it, so it starts without a
// new thread and on a connection that is already open.
//
// A worker can be stopped from another thread at once: stopRequest() wakes the lane's
// request loop, which drops the running requests (a request waiting on a slow reply
// ends now instead of at its next progress call). The lane also keeps the book of its
// handles' open sockets (libcurl opens and closes them through our callbacks), so that
// a connection being opened when the stop comes is shut down. The callbacks point at
// the lane, which outlives its handles, never at a worker.
class TransferLane
{
public:
    TransferLane() = default;
    TransferLane(const TransferLane &) = delete;
    TransferLane &operator=(const TransferLane &) = delete;

    // The lane's handles; only the job running on the lane uses them: one for ranged GETs
    // and one for size probes, so that a worker can send its first GET together with its
    // HEAD. Both run through the lane's multi handle, whose kept connections they share.
    // Their socket and progress callbacks point at the lane (set once): a request fails
    // as soon as the running job's stop flag is set.
    CURL *handle() const { return m_handle.get(); }
    CURL *probeHandle() const { return m_probeHandle.get(); }
    CURLM *multi() const { return m_multi.get(); }
    // Around each request (lane thread). beginRequest() is false when the job was told
    // to stop: the request must not start.
    bool beginRequest();
    void endRequest();
    // Stops the running requests (any thread): wakes the lane's request loop, which
    // drops them at once (the running job's stop flag is set first); the lane's idle
    // kept connections stay. True when a request was running.
    bool stopRequest();
    // The running job's stop flag is set (lane thread).
    bool stopping() const;
    // Where a GET gathers the pieces libcurl hands over before they are stored together
    // (lane thread; kept with the lane, so that a walk over many files allocates it once).
    std::vector<char> &gatherBuffer() { return m_gather; }

private:
    friend class WorkerLanes;
    friend struct LaneCallbacks;

    // The running job's stop flag. Set under the pool's mutex while the lane is idle and
    // read by the callbacks on the lane's thread, which takes that mutex before the job.
    const std::atomic<bool> *m_abortFlag = nullptr;
    std::mutex m_socketMutex;
    std::vector<int> m_sockets; // m_socketMutex
    bool m_inRequest = false; // m_socketMutex

    // Owned by the pool, guarded by its mutex.
    std::vector<char> m_gather; // the running job's (lane thread)
    std::string m_origin; // where the lane's kept connections lead
    std::function<void(TransferLane &)> m_job;
    bool m_retired = false; // its thread has returned (or is about to)
    std::condition_variable_any m_wake; // a job, or the stop of the lane's thread

    // Makes the handles and points their socket and progress callbacks at this lane.
    void makeHandles();
    // Closes the kept connections and frees the handles (on the lane's own thread).
    void freeHandles();

    struct MultiDeleter
    {
        void operator()(CURLM *m) const noexcept { curl_multi_cleanup(m); }
    };
    net::CurlEasyPtr m_handle; // freed on the lane's own thread
    net::CurlEasyPtr m_probeHandle;
    std::unique_ptr<CURLM, MultiDeleter> m_multi; // freed first: it holds the connections
    // Last: ended before the members it uses go. Its stop ends the lane (the pool
    // stops); it is not the running job's stop, which is m_abortFlag.
    std::jthread m_thread;
};

// The lanes of one engine. A job is handed to an idle lane whose connections lead to
// the job's origin, else to any idle lane, else to a new one. A lane left idle for
// `idleLimit` ends its thread and closes its connections: a program at rest keeps
// neither threads awake nor connections open to the mirrors.
class WorkerLanes
{
public:
    explicit WorkerLanes(std::chrono::milliseconds idleLimit = std::chrono::seconds(5), int maxIdle = 8);
    ~WorkerLanes();
    WorkerLanes(const WorkerLanes &) = delete;
    WorkerLanes &operator=(const WorkerLanes &) = delete;

    // Runs `job` on a lane. `origin` is the scheme, host and port of the job's first
    // request; `abortFlag` fails the job's requests once set (it must outlive the job).
    // Throws std::runtime_error when the pool has stopped or no thread can be made.
    void run(const std::string &origin, const std::atomic<bool> *abortFlag, std::function<void(TransferLane &)> job);

    // Lets running jobs end, then ends and joins every lane. Later run() calls throw.
    void stop();

    // Lanes with a thread, and those of them waiting for a job (tests and benchmarks).
    int laneCount() const;
    int idleCount() const;

private:
    void laneLoop(TransferLane *lane, std::stop_token stop);
    void joinRetired(std::unique_lock<std::mutex> &lock);

    const std::chrono::milliseconds m_idleLimit;
    const int m_maxIdle;
    mutable std::mutex m_mutex;
    std::condition_variable m_jobEnded;
    std::list<std::unique_ptr<TransferLane>> m_lanes; // m_mutex; stable addresses
    std::vector<TransferLane *> m_idle; // m_mutex; most recently used last
    bool m_stopped = false; // m_mutex; run() refuses jobs (each lane has its own stop)
};

// "http://host:port" of an address (letter case of scheme and host ignored), the key
// under which a lane keeps its connections.
std::string originOf(const std::string &url);

} // namespace tunelix::transfer
