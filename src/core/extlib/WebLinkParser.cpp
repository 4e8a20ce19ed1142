#include "extlib/WebLinkParser.h"

#include "net/Curl.h"
#include "platform/Logging.h"

#include <cstring>

namespace tunelix::extlib {

namespace {

bool endsAddress(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>'
        || c == '\0';
}

struct PageBody
{
    QByteArray data;
    bool tooLarge = false;
};

size_t collectBody(char *ptr, size_t size, size_t nmemb, void *userdata)
{
    auto *body = static_cast<PageBody *>(userdata);
    const size_t n = size * nmemb;
    if (body->data.size() + static_cast<qint64>(n) > kMaxLinkPageBytes) {
        body->tooLarge = true;
        return 0; // aborts the transfer
    }
    body->data.append(ptr, static_cast<qsizetype>(n));
    return n;
}

QByteArray fetchPage(const QByteArray &address, const std::string &caFile)
{
    using namespace tunelix::net;
    auto curl = makeCurlEasy();
    PageBody body;
    CURL *h = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    applyRequestBasics(h, { "Mozilla/3.0 (compatible)", 5L, error, caFile });
    setRequestUrl(h, address);
    setOpt(h, CURLOPT_TIMEOUT, kLinkPageTimeoutSeconds);
    setOpt(h, CURLOPT_WRITEFUNCTION, collectBody);
    setOpt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // The page's addresses are simply missing then; a certificate error says so here.
        if (!body.tooLarge)
            qCWarning(tunelix::lcTransfer).noquote()
                << QStringLiteral("link page %1: %2")
                       .arg(QString::fromUtf8(address),
                           isDowngradeRefusal(address, rc)
                               ? QString::fromLatin1(kDowngradeRefusal)
                               : QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc)));
        return {};
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return {};
    return body.data;
}

} // namespace

qsizetype findAddressStart(const QByteArray &lower, qsizetype from, qsizetype *schemeLength)
{
    // "https://" never contains "http://", so the two searches cannot find one place twice.
    const qsizetype plain = lower.indexOf("http://", from);
    const qsizetype secure = lower.indexOf("https://", from);
    if (secure >= 0 && (plain < 0 || secure < plain)) {
        *schemeLength = 8;
        return secure;
    }
    *schemeLength = 7;
    return plain;
}

namespace {

// The address starts of one text, left to right, in time linear in the text: each
// scheme's next place is searched for again only once the scan has passed it (a page
// of a million "http:// " without an "https://" would otherwise be read to its end
// once per address).
class AddressStarts
{
public:
    explicit AddressStarts(const QByteArray &lower)
        : m_lower(lower)
    {
    }

    qsizetype next(qsizetype from, qsizetype *schemeLength)
    {
        refresh(m_plain, "http://", from);
        refresh(m_secure, "https://", from);
        if (m_secure >= 0 && (m_plain < 0 || m_secure < m_plain)) {
            *schemeLength = 8;
            return m_secure;
        }
        *schemeLength = 7;
        return m_plain;
    }

private:
    void refresh(qsizetype &place, const char *scheme, qsizetype from)
    {
        if (place != kNone && place < from)
            place = m_lower.indexOf(scheme, from);
    }

    static constexpr qsizetype kNone = -1; // no more of that scheme
    const QByteArray &m_lower;
    qsizetype m_plain = -2; // not searched yet
    qsizetype m_secure = -2;
};

} // namespace

QByteArray extractHttpAddresses(const QByteArray &text, int capacity)
{
    QByteArray result;
    const QByteArray lower = text.toLower();
    AddressStarts starts(lower);
    qsizetype from = 0;
    qsizetype scheme = 0;
    while ((from = starts.next(from, &scheme)) >= 0) {
        qsizetype end = from + scheme;
        while (end < text.size() && !endsAddress(text[end]))
            ++end;
        const QByteArray address = text.mid(from, end - from);
        if (address.size() > scheme) {
            if (result.size() + address.size() > capacity)
                break;
            result += address;
        }
        from = end;
    }
    return result;
}

QByteArray parseWebLink(const QByteArray &address, int capacity, const std::string &caFile)
{
    if (capacity <= 0)
        return {};
    if (address.toLower().contains(".mp3"))
        return address.size() <= capacity ? address : QByteArray();
    try {
        return extractHttpAddresses(fetchPage(address, caFile), capacity);
    } catch (const std::exception &) {
        return {};
    }
}

void ParserWebLink(const char *address, char *out, int capacity)
{
    if (!out || capacity < 0)
        return;
    const QByteArray result = address ? parseWebLink(QByteArray(address), capacity) : QByteArray();
    std::memcpy(out, result.constData(), static_cast<size_t>(result.size()));
    out[result.size()] = '\0';
}

} // namespace tunelix::extlib
