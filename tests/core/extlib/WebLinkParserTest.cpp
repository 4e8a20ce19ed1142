/*
 * Tests the web-link parser. extractHttpAddresses joins every http or https address on a page back
 * to back, within a byte limit, and parseWebLink returns a direct address unchanged. ParserWebLink
 * and parseWebLink fetch link pages from local servers over plain HTTP and over HTTPS with a given
 * CA file. An error status, an untrusted certificate or a page over kMaxLinkPageBytes yields
 * nothing.
 */
#include "extlib/WebLinkParser.h"

#include "support/LoopbackServer.h"
#include "support/NginxServer.h"
#include "support/TestCa.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

using namespace tunelix::extlib;

namespace {

TEST(WebLinkParser, ExtractsEveryHttpAndHttpsAddressBackToBack)
{
    const QByteArray page = "<a href=\"http://a/1.mp3\">x</a> HTTP://b/2.mp3\nhttps://c/3.mp3 HTTPS:// http://";
    EXPECT_EQ(extractHttpAddresses(page, 2047), QByteArray("http://a/1.mp3HTTP://b/2.mp3https://c/3.mp3"));
    // Only whole addresses fit.
    EXPECT_EQ(extractHttpAddresses(page, 20), QByteArray("http://a/1.mp3"));
}

TEST(WebLinkParser, SchemesInAnyOrderAndInsideAnotherAddress)
{
    const struct
    {
        const char *page;
        const char *addresses;
    } cases[] = {
        { "https://a/1 http://b/2 https://c/3", "https://a/1http://b/2https://c/3" },
        { "http://a/1 http://b/2 https://c/3 https://d/4", "http://a/1http://b/2https://c/3https://d/4" },
        // One address holding the other scheme is one address; the scan goes on after it.
        { "https://a/?u=http://b/1 http://c/2", "https://a/?u=http://b/1http://c/2" },
        { "http://a/?u=https://b/1 https://c/2", "http://a/?u=https://b/1https://c/2" },
        { "http://https://a", "http://https://a" },
        { "no address here", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(extractHttpAddresses(c.page, 2047), QByteArray(c.addresses)) << c.page;
}

TEST(WebLinkParser, DirectAddressIsReturnedUnchanged)
{
    // An address that already names an .MP3 file comes back as given.
    EXPECT_EQ(parseWebLink("http://127.0.0.1:1/x.MP3"), QByteArray("http://127.0.0.1:1/x.MP3"));
}

TEST(WebLinkParser, FetchesALinkPageFromALoopbackServer)
{
    tunelix::test::LoopbackServer http;
    // "/page" lists two mirror addresses, and "/missing" answers 404 with a body that still holds
    // an address.
    http.server().Get("/page", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("mirrors: http://127.0.0.1/a.mp3 http://127.0.0.2/a.mp3", "text/html");
    });
    http.server().Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("http://127.0.0.1/error-page.mp3", "text/html");
    });
    http.start();

    std::array<char, 2048> out {};
    // The buffer is one byte larger than the limit passed.
    ParserWebLink(http.url("/page").c_str(), out.data(), 2047);
    EXPECT_STREQ(out.data(), "http://127.0.0.1/a.mp3http://127.0.0.2/a.mp3");

    // An error page gives nothing, and does not leave the earlier result behind.
    ParserWebLink(http.url("/missing").c_str(), out.data(), 2047);
    EXPECT_STREQ(out.data(), "");
}

TEST(WebLinkParser, FetchesALinkPageOverHttpsFromATrustedServerOnly)
{
    tunelix::test::TestCa ca;
    QTemporaryDir root;
    QFile page(root.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<a href=\"https://127.0.0.1/a.mp3\">a</a> <a href=\"http://127.0.0.2/a.mp3\">b</a>\n");
    page.close();
    // One server with default settings; ca.serve gives it its certificate before it starts.
    tunelix::test::NginxServer nginx(root.path(), { {} });
    ca.serve(nginx);
    nginx.start();
    const QByteArray address = QByteArray::fromStdString(nginx.url(0, "/page.html"));
    ASSERT_TRUE(address.startsWith("https://"));
    // The CA file path is the third argument; with the right CA, both the https and the http
    // addresses on the page are returned in page order.
    EXPECT_EQ(parseWebLink(address, 2047, ca.caFile().toStdString()),
        QByteArray("https://127.0.0.1/a.mp3http://127.0.0.2/a.mp3"));
    // The same page from a server whose CA nobody trusts gives nothing.
    const tunelix::test::TestCa stranger;
    EXPECT_TRUE(parseWebLink(address, 2047, stranger.caFile().toStdString()).isEmpty());
}

TEST(WebLinkParser, OversizedPageGivesNothing)
{
    tunelix::test::LoopbackServer http;
    http.server().Get("/big", [](const httplib::Request &, httplib::Response &res) {
        // The body puts kMaxLinkPageBytes + 10 bytes before the only address, so the page exceeds
        // the limit even though it holds an address.
        res.set_content(
            std::string(static_cast<size_t>(kMaxLinkPageBytes) + 10, 'x') + " http://127.0.0.1/a.mp3", "text/html");
    });
    http.start();
    EXPECT_TRUE(parseWebLink(QByteArray::fromStdString(http.url("/big"))).isEmpty());
}

} // namespace
