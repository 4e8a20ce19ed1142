#include "transfer/WorkerLanes.h"

#include "platform/Logging.h"

#include <QString>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tunelix::transfer {

struct LaneCallbacks
{
    static curl_socket_t openSocket(void *user, curlsocktype, struct curl_sockaddr *address)
    {
        auto *lane = static_cast<TransferLane *>(user);
        const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd != CURL_SOCKET_BAD) {
            std::lock_guard lock(lane->m_socketMutex);
            lane->m_sockets.push_back(fd);
            // A stop that came while this connection was being made: no request may
            // start on it.
            if (lane->m_abortFlag && lane->m_abortFlag->load())
                ::shutdown(fd, SHUT_RDWR);
        }
        return fd;
    }

    static int closeSocket(void *user, curl_socket_t fd)
    {
        auto *lane = static_cast<TransferLane *>(user);
        {
            std::lock_guard lock(lane->m_socketMutex);
            lane->m_sockets.erase(
                std::remove(lane->m_sockets.begin(), lane->m_sockets.end(), fd), lane->m_sockets.end());
        }
        return ::close(fd);
    }

    static int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto *lane = static_cast<TransferLane *>(user);
        return lane->m_abortFlag && lane->m_abortFlag->load() ? 1 : 0;
    }
};

void TransferLane::makeHandles()
{
    using net::setOpt;
    m_handle = net::makeCurlEasy();
    m_probeHandle = net::makeCurlEasy();
    m_multi.reset(curl_multi_init());
    if (!m_multi)
        throw std::runtime_error("curl_multi_init failed");
    for (CURL *h : { m_handle.get(), m_probeHandle.get() }) {
        setOpt(h, CURLOPT_NOPROGRESS, 0L);
        setOpt(h, CURLOPT_XFERINFOFUNCTION, &LaneCallbacks::progress);
        setOpt(h, CURLOPT_XFERINFODATA, static_cast<void *>(this));
        setOpt(h, CURLOPT_OPENSOCKETFUNCTION, &LaneCallbacks::openSocket);
        setOpt(h, CURLOPT_OPENSOCKETDATA, static_cast<void *>(this));
        setOpt(h, CURLOPT_CLOSESOCKETFUNCTION, &LaneCallbacks::closeSocket);
        setOpt(h, CURLOPT_CLOSESOCKETDATA, static_cast<void *>(this));
    }
}

void TransferLane::freeHandles()
{
    // The multi handle holds the kept connections (closed through the close callback,
    // while the lane lives); no easy handle is attached to it between requests.
    m_multi.reset();
    m_probeHandle.reset();
    m_handle.reset();
}

bool TransferLane::beginRequest()
{
    std::lock_guard lock(m_socketMutex);
    // Under the same lock as stopRequest(): a stop either sees this request running or
    // is seen here, never neither.
    if (m_abortFlag && m_abortFlag->load())
        return false;
    m_inRequest = true;
    return true;
}

void TransferLane::endRequest()
{
    std::lock_guard lock(m_socketMutex);
    m_inRequest = false;
}

bool TransferLane::stopRequest()
{
    std::lock_guard lock(m_socketMutex);
    if (!m_inRequest)
        return false;
    // The request loop wakes, sees the stop flag and drops its running requests: only
    // their connections close, the lane's idle kept ones stay for the next download.
    curl_multi_wakeup(m_multi.get());
    return true;
}

bool TransferLane::stopping() const { return m_abortFlag && m_abortFlag->load(); }

WorkerLanes::WorkerLanes(std::chrono::milliseconds idleLimit, int maxIdle)
    : m_idleLimit(idleLimit)
    , m_maxIdle(maxIdle)
{
}

WorkerLanes::~WorkerLanes() { stop(); }

void WorkerLanes::run(
    const std::string &origin, const std::atomic<bool> *abortFlag, std::function<void(TransferLane &)> job)
{
    std::unique_lock lock(m_mutex);
    if (m_stopped)
        throw std::runtime_error("the download engine has stopped");
    joinRetired(lock);
    // The lane that last talked to this origin, else the one used last.
    auto found
        = std::find_if(m_idle.rbegin(), m_idle.rend(), [&](const TransferLane *l) { return l->m_origin == origin; });
    TransferLane *lane = nullptr;
    if (found != m_idle.rend()) {
        lane = *found;
        m_idle.erase(std::next(found).base());
    } else if (!m_idle.empty()) {
        lane = m_idle.back();
        m_idle.pop_back();
    }
    if (lane) {
        lane->m_origin = origin;
        lane->m_job = std::move(job);
        lane->m_abortFlag = abortFlag;
        lane->m_wake.notify_one();
        return;
    }
    auto fresh = std::make_unique<TransferLane>();
    fresh->makeHandles();
    fresh->m_origin = origin;
    fresh->m_job = std::move(job);
    fresh->m_abortFlag = abortFlag;
    lane = fresh.get();
    // std::system_error when no thread can be made: the pool stays as it was.
    lane->m_thread = std::jthread([this, lane](std::stop_token stop) { laneLoop(lane, std::move(stop)); });
    m_lanes.push_back(std::move(fresh));
}

void WorkerLanes::laneLoop(TransferLane *lane, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A job handed over before the stop still runs.
        if (!lane->m_wake.wait_for(lock, stop, m_idleLimit, [lane] { return bool(lane->m_job); }))
            break; // idle too long, or the pool stops
        std::function<void(TransferLane &)> job = std::move(lane->m_job);
        lane->m_job = nullptr;
        lock.unlock();
        try {
            job(*lane);
        } catch (...) {
            logDroppedError(lcTransfer(), "download lane");
        }
        job = nullptr;
        lock.lock();
        lane->m_abortFlag = nullptr;
        if (stop.stop_requested() || int(m_idle.size()) >= m_maxIdle)
            break;
        m_idle.push_back(lane);
    }
    m_idle.erase(std::remove(m_idle.begin(), m_idle.end(), lane), m_idle.end());
    lock.unlock();
    // Closes the kept connections (through the close callback, while the lane lives).
    lane->freeHandles();
    lock.lock();
    lane->m_retired = true;
    m_jobEnded.notify_all();
}

void WorkerLanes::joinRetired(std::unique_lock<std::mutex> &lock)
{
    (void)lock; // held: a retired lane's thread only returns, it never locks again
    for (auto it = m_lanes.begin(); it != m_lanes.end();) {
        if ((*it)->m_retired) {
            if ((*it)->m_thread.joinable())
                (*it)->m_thread.join();
            it = m_lanes.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkerLanes::stop()
{
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    // Under m_mutex, as the lanes read their stop: none can go idle after this.
    for (auto &lane : m_lanes)
        lane->m_thread.request_stop();
    m_jobEnded.wait(lock,
        [this] { return std::all_of(m_lanes.begin(), m_lanes.end(), [](const auto &l) { return l->m_retired; }); });
    joinRetired(lock);
}

int WorkerLanes::laneCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_lanes.begin(), m_lanes.end(), [](const auto &l) { return !l->m_retired; }));
}

int WorkerLanes::idleCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_idle.size());
}

std::string originOf(const std::string &url)
{
    const QUrl parsed(QString::fromStdString(url));
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    const QString origin
        = scheme + QStringLiteral("://") + parsed.host().toLower() + QLatin1Char(':') + QString::number(port);
    return origin.toStdString();
}

} // namespace tunelix::transfer
