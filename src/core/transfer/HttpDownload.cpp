#include "transfer/HttpDownload.h"

#include "net/Curl.h"
#include "platform/Logging.h"
#include "transfer/TransmitManager.h"
#include "transfer/WorkerLanes.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

namespace tunelix::transfer {

namespace {

// The most bytes of a GET gathered before they are stored (see fetchRun).
constexpr std::size_t kGatherBytes = 128 * 1024;

// "bytes A-B/T" -> A, B, T; false when it is not that form.
bool parseContentRange(const std::string &text, std::uint64_t &a, std::uint64_t &b, std::uint64_t &total)
{
    unsigned long long x = 0, y = 0, t = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%c", &x, &y, &t, &tail) != 3)
        return false;
    a = x;
    b = y;
    total = t;
    return true;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

// What one request brings back: the status and Content-Range of the last reply (after
// redirections). A ranged GET's body goes to `sink` as it arrives, once the reply has
// shown that it carries exactly the bytes asked for and, for a GET sent together with
// the size probe, once the probe has found the size agreeing (until then the GET waits,
// paused, with its bytes unread).
struct Reply
{
    long status = 0;
    std::string contentRange;
    bool ranged = false; // a GET for a byte range: only 206 may carry a body
    bool refused = false; // the body was refused (whole body, another range, more than asked)
    bool stopped = false; // the sink wanted no more (the run was taken over or released)
    bool held = false; // the size is not known to agree yet: no byte may reach the sink
    bool paused = false; // the body waits, unread, for the probe
    // The range asked (inclusive) and the file's size; the reply's range once checked.
    std::uint64_t askedBegin = 0;
    std::uint64_t askedEnd = 0;
    std::uint64_t fileSize = 0;
    bool rangeChecked = false;
    std::uint64_t replyEnd = 0; // the last byte the reply announced
    std::uint64_t received = 0; // body bytes taken so far
    // A size probe sent with a GET: as soon as its final headers show a 2xx status and
    // a Content-Length of `probeSize`, the GET's bytes may go to the file (the probe's
    // own end checks the same again); so a GET whose reply comes after the HEAD's
    // headers never waits.
    Reply *releases = nullptr;
    std::uint64_t probeSize = 0;
    std::int64_t contentLength = -1;
    // Bytes, count, file offset; false: stop the request here.
    std::function<bool(const char *, std::size_t, std::uint64_t)> sink;
    // libcurl's own words for a failure ("SSL: no alternative certificate subject name
    // matches target host name ..."), more than curl_easy_strerror's code text. Set on
    // the handle for each request by configure(), which every request goes through.
    char error[CURL_ERROR_SIZE] = {};
};

struct HttpDownloadCallbacks
{
    static size_t header(char *data, size_t size, size_t n, void *user)
    {
        auto *reply = static_cast<Reply *>(user);
        const std::string_view line(data, size * n);
        if (startsWithNoCase(line, "HTTP/")) {
            // A new reply (after a redirection): forget the previous one's headers.
            reply->contentRange.clear();
            reply->contentLength = -1;
            const auto sp = line.find(' ');
            reply->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
        } else if (startsWithNoCase(line, "Content-Range:")) {
            reply->contentRange = std::string(trim(line.substr(14)));
        } else if (startsWithNoCase(line, "Content-Length:")) {
            const std::string value(trim(line.substr(15)));
            char *end = nullptr;
            const long long length = std::strtoll(value.c_str(), &end, 10);
            reply->contentLength = end && *end == 0 && !value.empty() && length >= 0 ? length : -1;
        } else if (trim(line).empty() && reply->releases && reply->status >= 200 && reply->status <= 299
            && reply->contentLength >= 0 && std::uint64_t(reply->contentLength) == reply->probeSize) {
            reply->releases->held = false; // the end of the final reply's headers
        }
        return size * n;
    }

    static size_t write(char *data, size_t size, size_t n, void *user)
    {
        auto *reply = static_cast<Reply *>(user);
        const size_t bytes = size * n;
        if (!reply->ranged)
            return bytes; // nothing of another reply's body is kept
        if (reply->status != 206) {
            reply->refused = true; // a whole body (200) or an error page: nothing is kept
            return 0;
        }
        if (!reply->rangeChecked) {
            // The headers are all in before the first body byte: the range is checked
            // once, before anything reaches the file. Its total must be the row's size.
            std::uint64_t a = 0, b = 0, total = 0;
            if (!parseContentRange(reply->contentRange, a, b, total) || a != reply->askedBegin || b < a
                || b > reply->askedEnd || total != reply->fileSize) {
                reply->refused = true;
                return 0;
            }
            reply->rangeChecked = true;
            reply->replyEnd = b;
        }
        if (reply->askedBegin + reply->received + bytes > reply->replyEnd + 1) {
            reply->refused = true; // more than the range it announced
            return 0;
        }
        if (reply->held) {
            // Sent with the size probe, which has not answered yet: libcurl keeps these
            // bytes and hands them over again once the probe has let the reply go on.
            reply->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (reply->sink && !reply->sink(data, bytes, reply->askedBegin + reply->received)) {
            reply->stopped = true;
            return 0;
        }
        reply->received += bytes;
        return bytes;
    }
};

THttpDownload::THttpDownload(std::shared_ptr<TTransmitManager> manager, QByteArray url, const EngineSettings &settings)
    : m_manager(std::move(manager))
    , m_url(std::move(url))
    , m_settings(settings)
    , m_generation(m_manager->generation())
    , m_currentUrl(m_url.toStdString())
{
}

THttpDownload::~THttpDownload()
{
    // The lane's job holds a plain pointer: let it end first. The list that owns the
    // worker joins it before letting go, so this waits only on unusual routes.
    abort(false);
    join();
}

std::shared_ptr<THttpDownload> THttpDownload::Create(
    THttpThreadList &list, std::shared_ptr<TTransmitManager> manager, QByteArray url, const EngineSettings &settings)
{
    auto worker = std::make_shared<THttpDownload>(std::move(manager), std::move(url), settings);
    list.Add(worker);
    THttpDownload *w = worker.get();
    {
        std::lock_guard lock(w->m_runMutex);
        w->m_started = true;
    }
    // The lane keeps only a raw pointer: the list owns the worker until it is joined.
    try {
        list.lanes().run(originOf(w->m_currentUrl), &w->m_abort, [w](TransferLane &lane) { w->run(&lane); });
    } catch (const std::exception &e) {
        w->endWith(EndReason::Error, QStringLiteral("cannot start: %1").arg(QString::fromLocal8Bit(e.what())));
        w->run(nullptr);
    }
    return worker;
}

bool THttpDownload::abort(bool onlyConnected)
{
    if (onlyConnected) {
        if (!FConnected.exchange(false))
            return false;
    } else {
        FConnected = false;
    }
    m_abort = true;
    {
        std::lock_guard lock(m_waitMutex);
        m_waitChanged.notify_all();
    }
    std::lock_guard lock(m_laneMutex);
    return m_lane && m_lane->stopRequest();
}

void THttpDownload::join()
{
    std::unique_lock lock(m_runMutex);
    m_ranChanged.wait(lock, [this] { return m_ran || !m_started; });
}

QString THttpDownload::endText() const
{
    std::lock_guard lock(m_endMutex);
    return m_endText;
}

void THttpDownload::endWith(EndReason reason, const QString &why)
{
    m_endReason = reason;
    if (why.isEmpty() || reason == EndReason::Aborted)
        return;
    // The mirror by its host (and port, where one is given): "mirror 127.0.0.2: HTTP 503".
    const QUrl url(QString::fromUtf8(m_url));
    QString mirror = url.host().isEmpty() ? QString::fromUtf8(m_url) : url.host();
    if (url.port() != -1)
        mirror += QLatin1Char(':') + QString::number(url.port());
    std::lock_guard lock(m_endMutex);
    m_endText = QStringLiteral("mirror %1: %2").arg(mirror, why);
}

bool isPermanentHttpStatus(long status)
{
    return status >= 400 && status <= 499 && status != 408 && status != 425 && status != 429;
}

void THttpDownload::run(TransferLane *lane)
{
    if (lane) {
        std::lock_guard lock(m_laneMutex);
        m_lane = lane;
    }
    try {
        if (lane)
            body(*lane);
    } catch (const std::exception &e) {
        endWith(EndReason::Error, QString::fromStdString(e.what()));
    } catch (...) {
        endWith(EndReason::Error, QStringLiteral("unknown error"));
    }
    const QString why = endText();
    if (!why.isEmpty())
        qCInfo(lcTransfer) << why;
    // Held here until we are marked done, so the manager thread, woken last, finds this
    // worker ended; a released manager still goes with its last user, this thread.
    const std::shared_ptr<TTransmitManager> manager = std::move(m_manager);
    const bool aborted = m_endReason.load() == EndReason::Aborted || m_abort.load();
    {
        std::lock_guard lock(m_laneMutex);
        m_lane = nullptr;
    }
    manager->noteWorkerEnd(why, aborted, false, m_permanent.load() && !aborted);
    m_finished = true;
    manager->noteWorkerEnd({}, aborted, true);
    // The last touch of this object: whoever waits in join() may free it now.
    std::lock_guard lock(m_runMutex);
    m_ran = true;
    m_ranChanged.notify_all();
}

namespace {

void configure(CURL *h, const EngineSettings &s, Reply *reply)
{
    using net::setOpt;
    net::applyRequestBasics(h, { s.userAgent.constData(), 5L, reply->error, s.caFile });
    setOpt(h, CURLOPT_CONNECTTIMEOUT, s.stallSeconds);
    // Slower on average than minSpeedBytesPerSecond over stallSeconds (no data at all
    // included) fails the request: a server that drips bytes cannot hold a worker.
    setOpt(h, CURLOPT_LOW_SPEED_LIMIT, s.minSpeedBytesPerSecond);
    setOpt(h, CURLOPT_LOW_SPEED_TIME, s.stallSeconds);
    setOpt(h, CURLOPT_TCP_NODELAY, 1L);
    setOpt(h, CURLOPT_BUFFERSIZE, 256L * 1024L); // fewer, larger writes per segment
    setOpt(h, CURLOPT_HEADERFUNCTION, &HttpDownloadCallbacks::header);
    setOpt(h, CURLOPT_HEADERDATA, static_cast<void *>(reply));
    setOpt(h, CURLOPT_WRITEFUNCTION, &HttpDownloadCallbacks::write);
    setOpt(h, CURLOPT_WRITEDATA, static_cast<void *>(reply));
}

// One request of a lane: a handle set up by configure() and, once it has ended, its result.
struct Request
{
    CURL *easy = nullptr;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    bool running = false;
};

using DropRequest = std::function<void(Request &)>;

// Runs the requests together on the lane's multi handle, over its kept connections (one
// connection each: HTTP/1.1 has no use of one connection by two requests at once).
// `ended` is called as each request ends, and may resume or drop the others;
// `received` (when given) after each turn of libcurl's reading, before the ends of that
// turn are looked at, and may drop requests too. The handles outlive the replies:
// nothing of them stays pointed at once the requests end.
void performTogether(TransferLane &lane, std::initializer_list<Request *> requests,
    const std::function<void(Request &, const DropRequest &drop)> &ended,
    const std::function<void(const DropRequest &drop)> &received = {})
{
    CURLM *multi = lane.multi();
    const auto drop = [multi](Request &r) {
        if (r.running) {
            curl_multi_remove_handle(multi, r.easy);
            r.running = false;
            r.result = CURLE_ABORTED_BY_CALLBACK;
        }
    };
    if (lane.beginRequest()) {
        for (Request *r : requests) {
            if (curl_multi_add_handle(multi, r->easy) == CURLM_OK)
                r->running = true;
            else
                r->result = CURLE_FAILED_INIT;
        }
        for (;;) {
            int active = 0;
            if (curl_multi_perform(multi, &active) != CURLM_OK)
                break;
            if (received)
                received(drop);
            bool changed = false;
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL *easy = message->easy_handle;
                const CURLcode result = message->data.result;
                for (Request *r : requests) {
                    if (r->easy == easy && r->running) {
                        curl_multi_remove_handle(multi, easy);
                        r->running = false;
                        r->result = result;
                        ended(*r, drop);
                        changed = true;
                    }
                }
            }
            if (std::none_of(requests.begin(), requests.end(), [](const Request *r) { return r->running; }))
                break;
            if (lane.stopping())
                break; // dropped below: their connections close, the idle ones stay
            // A request resumed by `ended` may have its whole reply in libcurl's buffer
            // already, with nothing more to come on its socket: run it before waiting.
            if (changed)
                continue;
            // Woken by the sockets, libcurl's own timers, or a stop (stopRequest).
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (Request *r : requests)
            drop(*r);
        lane.endRequest();
    }
    for (Request *r : requests) {
        curl_easy_setopt(r->easy, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
        curl_easy_setopt(r->easy, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
        curl_easy_setopt(r->easy, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
    }
}

// "HTTP 503", or libcurl's words for a request that got no answer.
QString failureText(CURLcode rc, const Reply &reply)
{
    // A body we refused (an error page) ends the request with a write error: the
    // status is the reason then.
    if (rc == CURLE_OK || rc == CURLE_WRITE_ERROR)
        return QStringLiteral("HTTP %1").arg(reply.status);
    return QString::fromUtf8(reply.error[0] ? reply.error : curl_easy_strerror(rc));
}

} // namespace

void THttpDownload::body(TransferLane &lane)
{
    // The first run of free segments goes out together with the size probe, on a second
    // connection: the probe's round trip overlaps the GET's instead of preceding it. A
    // segment that only a second assignment would give waits for the probe.
    std::vector<SegmentRange> run;
    if (!m_manager->mapAllCompleted())
        run = m_manager->ClaimSegmentRun(true);
    if (run.empty() ? !probeSize(lane) : !fetchRun(lane, run, true))
        return;
    for (;;) {
        if (m_abort) {
            m_endReason = EndReason::Aborted;
            return;
        }
        run.clear();
        bool retry = false;
        if (!m_manager->mapAllCompleted())
            run = m_manager->ClaimSegmentRun(false, &retry);
        if (run.empty() && retry) {
            // Another worker's run waits for its probe, which will most likely give it
            // back or keep it in a moment; a stop (the file complete) ends the wait.
            std::unique_lock lock(m_waitMutex);
            m_waitChanged.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_abort.load(); });
            continue;
        }
        if (run.empty()) {
            m_endReason = EndReason::NoSegment;
            return;
        }
        if (!fetchRun(lane, run, false))
            return;
        if (m_settings.segmentPauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_settings.segmentPauseMs));
        else
            std::this_thread::yield();
    }
}

void THttpDownload::setUpProbe(CURL *h, Reply &reply)
{
    configure(h, m_settings, &reply);
    net::setRequestUrl(h, QByteArray::fromStdString(m_currentUrl));
    net::setOpt(h, CURLOPT_NOBODY, 1L);
}

bool THttpDownload::probeSize(TransferLane &lane)
{
    Reply reply;
    Request head { lane.probeHandle() };
    setUpProbe(head.easy, reply);
    performTogether(lane, { &head }, [](Request &, const auto &) {});
    return probeAgrees(head.easy, head.result, reply);
}

bool THttpDownload::probeAgrees(CURL *h, int result, const Reply &reply)
{
    const auto rc = static_cast<CURLcode>(result);
    FConnected = true;
    if (rc != CURLE_OK || reply.status < 200 || reply.status > 299) {
        m_permanent = (rc == CURLE_OK || rc == CURLE_WRITE_ERROR) && isPermanentHttpStatus(reply.status);
        endWith(m_abort ? EndReason::Aborted : EndReason::ProbeFailed,
            net::isDowngradeRefusal(QByteArray::fromStdString(m_currentUrl), rc)
                ? QString::fromLatin1(net::kDowngradeRefusal)
                : failureText(rc, reply));
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0 || std::uint64_t(length) != m_manager->Filesize) {
        endWith(EndReason::SizeMismatch,
            length < 0 ? QStringLiteral("no size given")
                       : QStringLiteral("size %1 differs from %2").arg(length).arg(m_manager->Filesize));
        return false;
    }
    // Later requests go straight to the address the redirections ended at.
    const char *effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        m_currentUrl = effective;
    return true;
}

void THttpDownload::failedGet(int rc, const Reply &reply)
{
    const auto code = static_cast<CURLcode>(rc);
    m_permanent = (code == CURLE_OK || code == CURLE_WRITE_ERROR) && isPermanentHttpStatus(reply.status);
    endWith(m_abort ? EndReason::Aborted : EndReason::GetFailed, failureText(code, reply));
}

bool THttpDownload::fetchRun(TransferLane &lane, std::vector<SegmentRange> run, bool withProbe)
{
    // Nothing to fetch for a segment whose bytes all came (a request cut after its last
    // byte, or a map saved meanwhile): it completes here, checked against its MD5.
    while (!run.empty() && (run.front().completed || run.front().start >= run.front().end)) {
        m_manager->FinishSegmentRun({ run.front() });
        run.erase(run.begin());
    }
    if (run.empty())
        return !withProbe || probeSize(lane);
    // One ranged GET from the first missing byte of the run's first segment to the
    // SegmentEnd of its last, inclusive: one byte more than the run still misses.
    const std::uint32_t begin = run.front().start;
    const std::uint32_t end = run.back().end;
    Reply reply;
    reply.ranged = true;
    reply.askedBegin = begin;
    reply.askedEnd = end;
    reply.fileSize = m_manager->Filesize;
    reply.held = withProbe;
    Request get { lane.handle() };
    // Each piece goes to disk as it comes, into the segment it belongs to: a slow link's
    // bytes count as they arrive and are not fetched again when the reply is cut. Every
    // segment of the run but the last completes (checked, map rewritten) as soon as its
    // bytes are in; the last one when the request ends. A segment found completed by
    // another worker, or a released download, stops the request.
    std::size_t at = 0;
    const auto store = [&](const char *data, std::size_t count, std::uint64_t offset) {
        while (count > 0) {
            while (at + 1 < run.size() && offset >= run[at].end)
                ++at;
            const SegmentRange &s = run[at];
            if (offset >= s.end)
                return true; // the byte after the run (the range is inclusive)
            const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, s.end - offset));
            const bool inner = at + 1 < run.size();
            if (m_manager->StoreSegmentBytes(
                    s.position, data, piece, static_cast<std::uint32_t>(offset), s.md5, inner, s.run)
                == 0)
                return false;
            data += piece;
            count -= piece;
            offset += piece;
        }
        return true;
    };
    // libcurl hands a body over 16 KB at a time. The pieces of one turn of its reading
    // are gathered and stored together (one TransferLock, one pwrite): after each turn,
    // at each segment's end (so that a segment completes with its last byte), and at
    // most kGatherBytes at once. So bytes still reach the file as they arrive; a stop
    // (the run taken over, the download released) is seen at the next store.
    std::vector<char> &gathered = lane.gatherBuffer();
    gathered.clear();
    std::uint64_t gatheredAt = 0;
    const auto flush = [&] {
        if (gathered.empty())
            return true;
        const bool stored = store(gathered.data(), gathered.size(), gatheredAt);
        gathered.clear();
        return stored;
    };
    const auto endsASegment = [&](std::uint64_t from, std::uint64_t to) {
        return std::any_of(run.begin(), run.end(), [&](const SegmentRange &s) { return s.end > from && s.end <= to; });
    };
    reply.sink = [&](const char *data, std::size_t count, std::uint64_t offset) {
        if (!gathered.empty() && (gatheredAt + gathered.size() != offset || gathered.size() + count > kGatherBytes)
            && !flush())
            return false;
        if (gathered.empty())
            gatheredAt = offset;
        gathered.insert(gathered.end(), data, data + count);
        return !endsASegment(offset, offset + count) || flush();
    };
    const auto storeGathered = [&](const DropRequest &drop) {
        if (!flush()) {
            reply.stopped = true;
            drop(get);
        }
    };
    configure(get.easy, m_settings, &reply);
    net::setRequestUrl(get.easy, QByteArray::fromStdString(m_currentUrl));
    net::setOpt(get.easy, CURLOPT_NOBODY, 0L);
    net::setOpt(get.easy, CURLOPT_HTTPGET, 1L);
    const std::string rangeText = std::to_string(begin) + "-" + std::to_string(end);
    net::setOpt(get.easy, CURLOPT_RANGE, rangeText.c_str());
    bool probed = !withProbe;
    if (withProbe) {
        Reply probe;
        probe.releases = &reply;
        probe.probeSize = m_manager->Filesize;
        Request head { lane.probeHandle() };
        setUpProbe(head.easy, probe);
        // The HEAD first: its small reply is usually read before the GET's body.
        performTogether(
            lane, { &head, &get },
            [&](Request &r, const auto &drop) {
                if (&r != &head)
                    return;
                probed = probeAgrees(head.easy, head.result, probe);
                if (!probed) {
                    drop(get); // nothing of it has reached the file
                    return;
                }
                m_manager->ConfirmSegmentRun(run.front().run);
                reply.held = false;
                if (reply.paused) {
                    reply.paused = false;
                    curl_easy_pause(get.easy, CURLPAUSE_CONT);
                }
            },
            storeGathered);
    } else {
        performTogether(
            lane, { &get }, [](Request &, const auto &) {}, storeGathered);
    }
    // What came in the last turn, also of a request stopped from outside.
    if (!flush())
        reply.stopped = true;
    net::setOpt(get.easy, CURLOPT_RANGE, static_cast<const char *>(nullptr));
    ++m_gets;

    // The request has ended: the run's last segment completes when its bytes are all
    // in, and every claim of the run is given back; after a failure another worker can
    // take the segments now, from the bytes that did arrive, instead of after the
    // time-out.
    m_manager->FinishSegmentRun(run);
    if (!probed) {
        if (endReason() == EndReason::None)
            endWith(m_abort ? EndReason::Aborted : EndReason::ProbeFailed, QStringLiteral("no size given"));
        return false;
    }
    const CURLcode rc = get.result;
    const bool whole = reply.rangeChecked && reply.received == reply.replyEnd - reply.askedBegin + 1;
    if (rc == CURLE_OK && whole)
        return true;
    if (reply.stopped && !m_abort)
        return true; // taken over or released: the next claim tells which
    if (reply.refused) {
        if (reply.status == 200)
            endWith(EndReason::BadRange, QStringLiteral("ignores byte ranges (answered 200 with the whole file)"));
        else if (reply.status == 206 && !reply.rangeChecked)
            endWith(EndReason::BadRange, QStringLiteral("answered another range than %1-%2").arg(begin).arg(end));
        else if (reply.status == 206)
            endWith(EndReason::BadRange, QStringLiteral("sent more than the range asked"));
        else
            failedGet(rc, reply);
        return false;
    }
    if (rc != CURLE_OK || reply.status < 200 || reply.status > 299) {
        failedGet(rc, reply);
        return false;
    }
    // A 2xx reply without the body asked for: another status, or an empty 206.
    endWith(EndReason::BadRange,
        reply.status == 206 ? QStringLiteral("answered another range than %1-%2").arg(begin).arg(end)
                            : QStringLiteral("answered %1 to a range request").arg(reply.status));
    return false;
}

} // namespace tunelix::transfer
