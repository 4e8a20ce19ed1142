#include "update/UpdateThread.h"

namespace tunelix::update {

UpdateThread::UpdateThread()
    : m_thread([this](std::stop_token stop) { run(std::move(stop)); })
{
    m_stopped = m_thread.get_stop_token();
}

UpdateThread::~UpdateThread() { stop(); }

void UpdateThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped.stop_requested())
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void UpdateThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();
        m_thread.request_stop(); // wakes the thread through m_wake
    }
    // A job may stop its own thread: it ends when the job returns.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void UpdateThread::run(std::stop_token stop)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); });
            if (stop.stop_requested())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace tunelix::update
