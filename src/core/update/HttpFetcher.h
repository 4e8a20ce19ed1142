#pragma once

#include "net/Curl.h"
#include "platform/SafeFolder.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tunelix::update {

// The updater's HTTP client settings. The time-outs are injectable so that tests of a
// stalled server need not wait half a minute.
struct FetchSettings
{
    // A request fails after this long without any data (connecting included).
    std::chrono::milliseconds inactivityTimeout { 30000 };
    int maxRedirects = 5;
    // ...and when it averages less than minBytesPerSecond over lowSpeedSeconds: far
    // below any real server, far above one that drips a byte at a time.
    long minBytesPerSecond = 1024;
    long lowSpeedSeconds = 30;
    // A body without a known size is written only while the file system keeps this much
    // free: the smaller of freeSpaceMarginBytes and freeSpaceMarginPercent of its size.
    // A server that announces or sends more is refused before the disk fills.
    qint64 freeSpaceMarginBytes = 64LL * 1024 * 1024;
    int freeSpaceMarginPercent = 5;
    // The only CAs trusted for https:// (a PEM file; kelvox's TUNELIX_CA_FILE); empty:
    // the system's store.
    std::string caFile = {};
};

// Why a fetch failed: worth another try later (no answer, an error status, a cut
// body, a full disk), or refused (the answer is not what was asked for: another MD5,
// longer than the manifest's size, too large for the disk's free space, an https://
// address redirected away from https://).
enum class FetchFailure { None, Failed, Refused };

// Where a fetched body goes and what it must be.
struct FetchTarget
{
    QString path; // the file to create or replace
    QString root; // the real folder of `path` must lie inside this one (empty: its own folder)
    QString expectedMd5; // not empty: the body's MD5 text must equal it (letter case aside), or nothing is written
    qint64 maxBytes = -1; // not negative: a longer body (or announced length) is refused
    // When set, stands for `root`: the program folder the run holds open, used itself
    // for a file directly in it (SafeFolder::openIn).
    std::shared_ptr<const SafeFolder> rootFolder = nullptr;
};

// Progress of the running fetch, as a value: bytes of the body received so far and
// the length the server announced in its answer to HEAD.
struct FetchProgress
{
    quint64 generation = 0; // one per fetch, so a late snapshot of an earlier fetch is recognisable
    qint64 received = 0;
    qint64 expected = 0;
};

// Fetches one address into one file: HEAD (for the length), then GET. One instance
// per thread; the handle is kept between requests. Only abort() may be called from
// another thread.
//
// A fetch succeeds only when both answers are 2xx and HEAD announced a Content-Length.
// A file whose length is not bounded by the caller must leave the disk its free-space
// margin (FetchSettings), checked against the announced length and again as it arrives.
// The body streams into a temporary file beside the target, which is renamed into place
// only after the whole body has arrived and matched its expected MD5; a failure at any
// point (connection, time-out, an error status, a short body, another MD5, a write
// error, abort) leaves the target as it was. Nothing is written through a symbolic
// link or into a folder whose real path leaves the target's root.
class HttpFetcher
{
public:
    explicit HttpFetcher(FetchSettings settings = {});
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher &) = delete;
    HttpFetcher &operator=(const HttpFetcher &) = delete;

    // Called on the fetching thread. onFetchStarted after HEAD (received 0, expected
    // the announced length); onDocData for each block of body data and once more when
    // the body is complete.
    std::function<void(const FetchProgress &)> onFetchStarted;
    std::function<void(const FetchProgress &)> onDocData;

    bool DownloadToFile(const QString &url, const FetchTarget &target);
    bool DownloadToFile(const QString &url, const QString &path)
    {
        return DownloadToFile(url, FetchTarget { path, {}, {}, -1 });
    }
    // The same fetch into memory, for a small body checked before anything is written
    // (the manifest and its signature). `body` is set only on success.
    bool DownloadToMemory(const QString &url, qint64 maxBytes, QByteArray &body);

    // Any thread: the running and every later fetch fail at once. Sticky.
    void abort() { m_aborted.store(true); }
    bool aborted() const { return m_aborted.load(); }

    // Why the last fetch failed (for logs and messages), and what kind of failure it was.
    QString lastError() const { return m_lastError; }
    FetchFailure lastFailure() const { return m_lastFailure; }

private:
    struct Transfer;
    bool perform(const char *what, const QByteArray &address);
    bool refuse(const QString &reason); // false, the failure Refused
    bool failed(); // false, the failure Failed unless it is Refused already
    // The free space `folder`'s file system may not go below; none when it cannot be told.
    std::optional<qint64> freeSpaceAbove(int folderFd, qint64 *available) const;
    // HEAD, then GET into `get`'s file or buffer; false with m_lastError set. May throw.
    bool fetch(const QString &url, qint64 maxBytes, const QString &name, const QString &expectedMd5, Transfer &get);
    static size_t writeBody(char *data, size_t size, size_t count, void *user);
    static size_t discardBody(char *data, size_t size, size_t count, void *user);
    static int onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t);

    FetchSettings m_settings;
    net::CurlEasyPtr m_curl;
    net::CurlSlistPtr m_headers;
    std::atomic<bool> m_aborted { false };
    QString m_lastError;
    FetchFailure m_lastFailure = FetchFailure::None;
    char m_curlError[CURL_ERROR_SIZE] = {}; // libcurl's own words for the last failure
    quint64 m_generation = 0;
    Transfer *m_transfer = nullptr; // the running request's state, on this thread's stack
};

} // namespace tunelix::update
