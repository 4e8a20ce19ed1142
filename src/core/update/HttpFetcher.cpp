#include "update/HttpFetcher.h"

#include "platform/SafeFolder.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>

namespace tunelix::update {

namespace {

constexpr const char *kAgent = "Mozilla/4.0 (compatible; ICS)";
constexpr const char *kAccept = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

using Clock = std::chrono::steady_clock;

bool is2xx(long status) { return status >= 200 && status < 300; }

constexpr qint64 kSpaceCheckStep = 4LL * 1024 * 1024;

QString mib(qint64 bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1); }

} // namespace

struct HttpFetcher::Transfer
{
    AtomicFile *file = nullptr; // the body's file, or
    QByteArray *buffer = nullptr; // the body in memory; both null for HEAD
    QCryptographicHash md5 { QCryptographicHash::Md5 };
    QString writeError;
    FetchProgress progress;
    bool badStatus = false;
    bool writeFailed = false;
    bool tooLong = false; // the body ran past the length HEAD announced
    int folderFd = -1; // the file's folder, whose file system keeps its margin (unbounded bodies)
    qint64 spaceCheckedAt = 0; // bytes received when the free space was last checked
    bool noSpace = false; // the body would have taken the disk below its margin
    curl_off_t lastBytes = -1;
    Clock::time_point lastActivity = Clock::now();
};

HttpFetcher::HttpFetcher(FetchSettings settings)
    : m_settings(settings)
    , m_curl(net::makeCurlEasy())
{
    CURL *h = m_curl.get();
    net::appendHeader(m_headers, kAccept);
    net::applyRequestBasics(h, { kAgent, static_cast<long>(m_settings.maxRedirects), m_curlError, m_settings.caFile });
    net::setOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    // An HTTP/1.0 request asks for no kept connection: each request, also each step of a
    // redirection, gets its own. A server that answers without "Connection: close" and
    // then closes would otherwise have requests sent on connections it has just closed,
    // which libcurl retries only a few times in all.
    net::setOpt(h, CURLOPT_FORBID_REUSE, 1L);
    net::setOpt(h, CURLOPT_HTTPHEADER, m_headers.get());
    net::setOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.inactivityTimeout.count()));
    net::setOpt(h, CURLOPT_LOW_SPEED_LIMIT, m_settings.minBytesPerSecond);
    net::setOpt(h, CURLOPT_LOW_SPEED_TIME, m_settings.lowSpeedSeconds);
    net::setOpt(h, CURLOPT_NOPROGRESS, 0L);
    net::setOpt(h, CURLOPT_XFERINFOFUNCTION, &HttpFetcher::onProgress);
    net::setOpt(h, CURLOPT_XFERINFODATA, this);
}

HttpFetcher::~HttpFetcher() = default;

int HttpFetcher::onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto *self = static_cast<HttpFetcher *>(user);
    if (self->m_aborted.load())
        return 1;
    Transfer *t = self->m_transfer;
    if (!t)
        return 0;
    // libcurl calls this at least once a second while idle, so the inactivity limit
    // holds to about a second; any new byte counts as activity.
    const auto now = Clock::now();
    if (dlnow != t->lastBytes) {
        t->lastBytes = dlnow;
        t->lastActivity = now;
    } else if (now - t->lastActivity > self->m_settings.inactivityTimeout) {
        return 1;
    }
    return 0;
}

size_t HttpFetcher::discardBody(char *, size_t size, size_t count, void *) { return size * count; }

size_t HttpFetcher::writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *self = static_cast<HttpFetcher *>(user);
    Transfer *t = self->m_transfer;
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(self->m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Only the body of a 2xx answer is a file; an error page is never written.
    if (!is2xx(status)) {
        t->badStatus = true;
        return 0;
    }
    // HEAD announced the file's length: a body that runs past it (an endless stream, a
    // server that lies) is not that file, and is not written to disk without bound.
    if (t->progress.received + static_cast<qint64>(n) > t->progress.expected) {
        t->tooLong = true;
        return 0;
    }
    // An unbounded body: look at the disk every few MiB (the announced length was checked
    // before, but other writers share the disk).
    if (t->folderFd >= 0 && t->progress.received + static_cast<qint64>(n) - t->spaceCheckedAt >= kSpaceCheckStep) {
        t->spaceCheckedAt = t->progress.received;
        qint64 available = 0;
        const auto margin = self->freeSpaceAbove(t->folderFd, &available);
        if (margin && available - static_cast<qint64>(n) < *margin) {
            t->noSpace = true;
            return 0;
        }
    }
    try {
        if (t->file)
            t->file->write(data, static_cast<qint64>(n));
        else
            t->buffer->append(data, static_cast<qsizetype>(n));
    } catch (const std::exception &e) {
        t->writeError = QString::fromStdString(e.what());
        t->writeFailed = true;
        return 0;
    }
    t->md5.addData(QByteArrayView(data, static_cast<qsizetype>(n)));
    t->progress.received += static_cast<qint64>(n);
    if (self->onDocData)
        self->onDocData(t->progress);
    return n;
}

bool HttpFetcher::perform(const char *what, const QByteArray &address)
{
    m_curlError[0] = 0;
    const CURLcode rc = curl_easy_perform(m_curl.get());
    long status = 0;
    curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        if (net::isDowngradeRefusal(address, rc))
            return refuse(QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(net::kDowngradeRefusal)));
        if (m_transfer && m_transfer->badStatus)
            m_lastError = QStringLiteral("%1: status %2").arg(QLatin1String(what)).arg(status);
        else
            m_lastError = QStringLiteral("%1: %2").arg(
                QLatin1String(what), QString::fromUtf8(m_curlError[0] ? m_curlError : curl_easy_strerror(rc)));
        return false;
    }
    if (!is2xx(status)) {
        m_lastError = QStringLiteral("%1: status %2").arg(QLatin1String(what)).arg(status);
        return false;
    }
    return true;
}

bool HttpFetcher::refuse(const QString &reason)
{
    m_lastError = reason;
    m_lastFailure = FetchFailure::Refused;
    return false;
}

std::optional<qint64> HttpFetcher::freeSpaceAbove(int folderFd, qint64 *available) const
{
    struct statvfs fs
    {
    };
    if (::fstatvfs(folderFd, &fs) != 0)
        return std::nullopt;
    *available = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
    const qint64 size = static_cast<qint64>(fs.f_blocks) * static_cast<qint64>(fs.f_frsize);
    return std::min(m_settings.freeSpaceMarginBytes, size / 100 * m_settings.freeSpaceMarginPercent);
}

bool HttpFetcher::DownloadToFile(const QString &url, const FetchTarget &target)
{
    m_lastError.clear();
    m_lastFailure = FetchFailure::None;
    if (m_aborted.load()) {
        m_lastError = QStringLiteral("aborted");
        return failed();
    }
    try {
        // Where the file goes is settled before anything is asked of the server.
        const QFileInfo info(target.path);
        const auto folder = target.rootFolder
            ? SafeFolder::openIn(target.rootFolder, info.absolutePath())
            : SafeFolder::open(info.absolutePath(), target.root.isEmpty() ? info.absolutePath() : target.root);
        AtomicFile file(folder, info.fileName());
        Transfer get;
        get.file = &file;
        if (target.maxBytes < 0)
            get.folderFd = folder->fd();
        if (!fetch(url, target.maxBytes, info.fileName(), target.expectedMd5, get))
            return failed();
        file.commit();
        return true;
    } catch (const std::exception &e) {
        m_transfer = nullptr;
        m_lastError = QString::fromUtf8(e.what());
        return failed();
    }
}

bool HttpFetcher::DownloadToMemory(const QString &url, qint64 maxBytes, QByteArray &body)
{
    m_lastError.clear();
    body.clear();
    m_lastFailure = FetchFailure::None;
    if (m_aborted.load()) {
        m_lastError = QStringLiteral("aborted");
        return failed();
    }
    try {
        QByteArray received;
        Transfer get;
        get.buffer = &received;
        if (!fetch(url, maxBytes, QUrl(url).fileName(), {}, get))
            return failed();
        body = received;
        return true;
    } catch (const std::exception &e) {
        m_transfer = nullptr;
        m_lastError = QString::fromUtf8(e.what());
        return failed();
    }
}

bool HttpFetcher::failed()
{
    if (m_lastFailure == FetchFailure::None)
        m_lastFailure = FetchFailure::Failed;
    return false;
}

bool HttpFetcher::fetch(
    const QString &url, qint64 maxBytes, const QString &name, const QString &expectedMd5, Transfer &get)
{
    CURL *h = m_curl.get();
    const QByteArray address = url.toUtf8();
    net::setRequestUrl(h, address);
    net::applyTlsSettings(h, m_settings.caFile);

    // HEAD: the length the progress bar runs up to. Without it the fetch fails.
    Transfer head;
    m_transfer = &head;
    net::setOpt(h, CURLOPT_NOBODY, 1L);
    net::setOpt(h, CURLOPT_WRITEFUNCTION, &HttpFetcher::discardBody);
    net::setOpt(h, CURLOPT_WRITEDATA, this);
    const bool headOk = perform("HEAD", address);
    m_transfer = nullptr;
    if (!headOk)
        return false;
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) {
        m_lastError = QStringLiteral("HEAD: no Content-Length");
        return false;
    }
    if (maxBytes >= 0 && length > maxBytes)
        return refuse(
            QStringLiteral("HEAD: %1 bytes, more than the %2 allowed for %3").arg(length).arg(maxBytes).arg(name));
    if (get.folderFd >= 0) {
        qint64 available = 0;
        const auto margin = freeSpaceAbove(get.folderFd, &available);
        if (margin && available - static_cast<qint64>(length) < *margin)
            return refuse(QStringLiteral("HEAD: %1 announces %2 MiB, but the disk has %3 MiB free and keeps %4 MiB "
                                         "spare; not fetched")
                              .arg(name, mib(length), mib(available), mib(*margin)));
    }

    get.progress.generation = ++m_generation;
    get.progress.expected = static_cast<qint64>(length);
    if (get.buffer)
        get.buffer->reserve(static_cast<qsizetype>(length));
    if (onFetchStarted)
        onFetchStarted(get.progress);

    m_transfer = &get;
    net::setOpt(h, CURLOPT_HTTPGET, 1L);
    net::setOpt(h, CURLOPT_WRITEFUNCTION, &HttpFetcher::writeBody);
    net::setOpt(h, CURLOPT_WRITEDATA, this);
    const bool getOk = perform("GET", address);
    m_transfer = nullptr;
    if (get.noSpace)
        return refuse(QStringLiteral("GET: %1 stopped after %2 MiB: the disk would fall below its free-space margin")
                          .arg(name, mib(get.progress.received)));
    if (get.tooLong)
        return refuse(QStringLiteral("GET: the body of %1 runs past the %2 bytes HEAD announced")
                          .arg(name)
                          .arg(get.progress.expected));
    if (get.writeFailed) {
        m_lastError = get.writeError;
        return false;
    }
    if (!getOk)
        return false;
    if (get.progress.received != get.progress.expected) {
        m_lastError = QStringLiteral("GET: %1 bytes where HEAD announced %2")
                          .arg(get.progress.received)
                          .arg(get.progress.expected);
        return false;
    }
    if (!expectedMd5.isEmpty()) {
        const QString md5 = QString::fromLatin1(get.md5.result().toHex());
        // Letter case aside: the text is a checksum here, not the file pass's "current" test.
        if (md5.compare(expectedMd5.trimmed(), Qt::CaseInsensitive) != 0)
            return refuse(QStringLiteral("%1: MD5 %2 differs from the manifest's %3; the old file is kept")
                              .arg(name, md5, expectedMd5));
    }
    if (onDocData)
        onDocData(get.progress);
    return true;
}

} // namespace tunelix::update
