#pragma once

#include "transfer/TransferEngine.h"

#include <QByteArray>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunelix::transfer {

class TTransmitManager;
class TransferLane;
struct Reply;
struct SegmentRange;

// A segment worker, bound to the manager it was started for. It runs on a lane of the
// engine (a thread and a libcurl handle that keep their connections from one download
// to the next, see WorkerLanes). It probes the size with HEAD (following up
// to 5 redirections; later requests go to the final address) and claims runs of
// consecutive free segments, each fetched with one ranged GET ("Range: bytes=start-end")
// whose bytes are written, checked and completed segment by segment as they arrive. Its
// first GET goes out together with the HEAD; its bytes wait until the HEAD has found
// the size agreeing (and the reply's Content-Range total is the row's size too).
// A reply counts only with a 2xx status; a GET must come back as 206 with exactly the
// range asked (a whole body, or another range, writes nothing and ends the worker). Its
// body goes to disk as it arrives, so a slow link's bytes count at once.
// An HTTP status that asking again will not change (the file is gone or forbidden):
// 4xx, except the ones that mean "later" (408 time-out, 425 too early, 429 too many).
bool isPermanentHttpStatus(long status);

class THttpDownload : public std::enable_shared_from_this<THttpDownload>
{
public:
    // Why a worker's body ended (tests and diagnostics).
    enum class EndReason { None, NoSegment, SizeMismatch, ProbeFailed, GetFailed, BadRange, Aborted, Error };

    THttpDownload(std::shared_ptr<TTransmitManager> manager, QByteArray url, const EngineSettings &settings);
    ~THttpDownload();
    THttpDownload(const THttpDownload &) = delete;
    THttpDownload &operator=(const THttpDownload &) = delete;

    // Registers the worker in `list` and starts it on a lane (manager thread).
    static std::shared_ptr<THttpDownload> Create(THttpThreadList &list, std::shared_ptr<TTransmitManager> manager,
        QByteArray url, const EngineSettings &settings);

    // Any thread: makes the running request fail at its next progress call.
    // `onlyConnected`: only once the size probe has completed (then FConnected is cleared).
    // True when a request was running and has been told to stop.
    bool abort(bool onlyConnected);

    bool finished() const { return m_finished.load(); }
    // Waits until the worker has let go of its lane (returns at once when it never ran).
    void join();
    std::uint64_t generation() const { return m_generation; }
    QByteArray FUrl() const { return m_url; }
    EndReason endReason() const { return m_endReason.load(); }
    // Why the worker ended, naming its mirror ("mirror 127.0.0.2: HTTP 503"); empty when
    // it ended normally (no segment left) or was aborted. Read after finished().
    QString endText() const;
    int getsDone() const { return m_gets.load(); }

private:
    void run(TransferLane *lane);
    void body(TransferLane &lane);
    void endWith(EndReason reason, const QString &why = {});
    bool probeSize(TransferLane &lane);
    void setUpProbe(CURL *h, Reply &reply);
    // Whether a finished HEAD found the row's size; if not, the worker's end is set.
    bool probeAgrees(CURL *h, int result, const Reply &reply);
    // One ranged GET over a claimed run; `withProbe`: sent together with the HEAD.
    // False when the worker ends.
    bool fetchRun(TransferLane &lane, std::vector<SegmentRange> run, bool withProbe);
    // A GET that got no usable answer: why, and whether the answer was a permanent one.
    void failedGet(int curlCode, const Reply &reply);

    std::shared_ptr<TTransmitManager> m_manager;
    const QByteArray m_url;
    const EngineSettings m_settings;
    const std::uint64_t m_generation;
    std::atomic<bool> FConnected { false };
    std::atomic<bool> m_abort { false };
    std::atomic<bool> m_finished { false };
    std::atomic<EndReason> m_endReason { EndReason::None };
    std::atomic<bool> m_permanent { false }; // ended on a permanent HTTP answer
    std::atomic<int> m_gets { 0 };
    std::string m_currentUrl;
    mutable std::mutex m_endMutex;
    QString m_endText; // m_endMutex
    // The lane while the worker runs on it, so that abort() can shut its sockets down:
    // a request waiting for a shaped, slow reply then fails at once.
    std::mutex m_laneMutex;
    TransferLane *m_lane = nullptr; // m_laneMutex
    // A worker waiting for another run's probe wakes on a stop.
    std::mutex m_waitMutex;
    std::condition_variable m_waitChanged;
    // Set when the worker has been handed to a lane, and when it has let go of it.
    std::mutex m_runMutex;
    std::condition_variable m_ranChanged;
    bool m_started = false; // m_runMutex
    bool m_ran = false; // m_runMutex
};

} // namespace tunelix::transfer
