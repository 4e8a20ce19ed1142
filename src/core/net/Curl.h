#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tunelix::net {

// libcurl's process-wide set-up must run before the first handle and while no other
// thread uses libcurl; every handle below goes through this, so it happens once.
void ensureCurlGlobalInit();

struct CurlEasyDeleter
{
    void operator()(CURL *h) const noexcept { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter
{
    void operator()(curl_slist *l) const noexcept { curl_slist_free_all(l); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A fresh easy handle; throws std::runtime_error when libcurl cannot make one.
CurlEasyPtr makeCurlEasy();

// Appends to a header list, keeping ownership in one place; throws on allocation failure.
void appendHeader(CurlSlistPtr &list, const std::string &line);

class CurlError : public std::runtime_error
{
public:
    CurlError(CURLcode code, const std::string &what)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    CURLcode code() const { return m_code; }

private:
    CURLcode m_code;
};

// Throws CurlError when a curl_easy_setopt fails, so that no option is silently lost.
template <typename T> void setOpt(CURL *h, CURLoption opt, T value)
{
    const CURLcode rc = curl_easy_setopt(h, opt, value);
    if (rc != CURLE_OK)
        throw CurlError(rc, std::string("curl_easy_setopt: ") + curl_easy_strerror(rc));
}

// HTTPS for every request of the programs: the peer's certificate and host name are
// always verified, against the system's CA store, or, when `caFile` names a PEM file
// (the programs' TUNELIX_CA_FILE, read by their main), against the certificates in that
// file only (a test or demo CA; never installed system-wide). Any thread, for its own handle.
void applyTlsSettings(CURL *h, const std::string &caFile);

// What every request of the programs shares (updater, download workers, link pages): no
// signals (they run on threads), no proxy whatever the environment says (the programs
// talk to the servers themselves), redirections followed up to `maxRedirects` over http
// and https only, TLS verified (applyTlsSettings with `caFile`), and libcurl's own words
// for a failure in `errorBuffer` (CURL_ERROR_SIZE bytes, or null). Time limits stay with
// each caller.
struct RequestBasics
{
    const char *userAgent = "Mozilla/3.0 (compatible)";
    long maxRedirects = 5;
    char *errorBuffer = nullptr;
    std::string caFile = {};
};
void applyRequestBasics(CURL *h, const RequestBasics &basics);

// Sets the address of the handle's next request. Redirections of an https:// address are
// followed to https:// only: an answer that sends the request on to plain http would drop
// the protection the caller asked for, and fails with CURLE_UNSUPPORTED_PROTOCOL
// (isDowngradeRefusal() tells it apart). Any thread, for its own handle.
void setRequestUrl(CURL *h, const QByteArray &url);

// Whether `url` names an https:// address (letter case aside).
bool isHttpsUrl(const QByteArray &url);

// Whether a request to `url` that ended with `code` was stopped by setRequestUrl's rule:
// an https:// address redirected to something other than https://.
bool isDowngradeRefusal(const QByteArray &url, CURLcode code);

// The words for that refusal, for logs and error texts.
constexpr const char *kDowngradeRefusal = "refused: the https:// address redirects to an address that is not https://";

} // namespace tunelix::net
