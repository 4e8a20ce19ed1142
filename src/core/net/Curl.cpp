/*
 * Wraps the libcurl set-up that the programs' requests share: one-time global initialisation,
 * owned easy handles and header lists, and the common options. applyRequestBasics sets TLS through
 * applyTlsSettings. setRequestUrl, called after it, narrows the redirect protocols of an https
 * address to https only, and isDowngradeRefusal later recognises that refusal from the failure
 * code.
 */
#include "net/Curl.h"

#include <mutex>

namespace tunelix::net {

void ensureCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // An exception thrown inside call_once leaves the flag unset, so the next call tries the
        // initialisation again.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("curl_global_init failed");
    });
}

CurlEasyPtr makeCurlEasy()
{
    ensureCurlGlobalInit();
    CurlEasyPtr h(curl_easy_init());
    if (!h)
        throw std::runtime_error("curl_easy_init failed");
    return h;
}

void appendHeader(CurlSlistPtr &list, const std::string &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        throw std::runtime_error("curl_slist_append failed");
    (void)list.release();
    list.reset(grown);
}

void applyTlsSettings(CURL *h, const std::string &caFile)
{
    setOpt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    setOpt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        // libcurl copies the text: `caFile` need not outlive the call.
        setOpt(h, CURLOPT_CAINFO, caFile.c_str());
        // Only that file: no CA folder of the system beside it.
        setOpt(h, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
}

void applyRequestBasics(CURL *h, const RequestBasics &basics)
{
    setOpt(h, CURLOPT_NOSIGNAL, 1L);
    setOpt(h, CURLOPT_USERAGENT, basics.userAgent);
    // An empty proxy string turns off any proxy taken from the environment.
    setOpt(h, CURLOPT_PROXY, "");
    setOpt(h, CURLOPT_FOLLOWLOCATION, 1L);
    setOpt(h, CURLOPT_MAXREDIRS, basics.maxRedirects);
    setOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    setOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    applyTlsSettings(h, basics.caFile);
    setOpt(h, CURLOPT_ERRORBUFFER, basics.errorBuffer);
}

bool isHttpsUrl(const QByteArray &url) { return url.trimmed().toLower().startsWith("https://"); }

void setRequestUrl(CURL *h, const QByteArray &url)
{
    setOpt(h, CURLOPT_URL, url.constData());
    // This overrides the redirect protocols set by applyRequestBasics, so it must come after that
    // call.
    setOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, isHttpsUrl(url) ? "https" : "http,https");
}

bool isDowngradeRefusal(const QByteArray &url, CURLcode code)
{
    return code == CURLE_UNSUPPORTED_PROTOCOL && isHttpsUrl(url);
}

} // namespace tunelix::net
