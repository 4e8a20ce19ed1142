#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tunelix::test {

std::string RawRequest::header(const std::string &name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool RawConnection::send(const std::string &bytes)
{
    std::size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        // send may write only part of the buffer, so it loops. MSG_NOSIGNAL makes a peer reset
        // return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return m_fd >= 0;
}

void RawConnection::close()
{
    // shutdown rather than close, so the descriptor number stays with serve(), whose recv then
    // returns 0, until serve() removes it from m_fds.
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        m_fd = -1; // the server closes the descriptor when the connection's thread ends
    }
}

void RawConnection::stall(int ms)
{
    std::unique_lock lock(m_server.m_mutex);
    // Returns early when stop() notifies m_stopped. The predicate also absorbs spurious wakeups.
    m_server.m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_server.m_stopping.load(); });
}

RawHttpServer::RawHttpServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads it back into m_port before the accept
    // thread starts.
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 64) != 0)
        throw std::runtime_error("bind/listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() { stop(); }

std::string RawHttpServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<RawRequest> RawHttpServer::requests() const
{
    // A copy is returned because connection threads append to the log concurrently.
    std::lock_guard lock(m_mutex);
    return m_log;
}

void RawHttpServer::stop()
{
    // exchange lets only the first call proceed, so the destructor after an explicit stop() does
    // nothing.
    if (m_stopping.exchange(true))
        return;
    ::shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // Wakes each connection's blocked recv. The threads are joined outside the lock, because
        // serve() takes m_mutex on its way out.
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    m_stopped.notify_all();
    for (auto &t : threads)
        t.join();
    ::close(m_listenFd);
}

void RawHttpServer::acceptLoop()
{
    while (!m_stopping) {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        std::lock_guard lock(m_mutex);
        // Checked again under the lock: a connection accepted while stop() runs is closed here,
        // not given a thread that stop() would never join.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_fds.push_back(fd);
        // Connections are numbered from 1 under the lock.
        m_threads.emplace_back([this, fd, number = ++m_accepted] { serve(fd, number); });
    }
}

void RawHttpServer::serve(int fd, int number)
{
    std::string pending;
    char buf[4096];
    for (;;) {
        std::size_t end;
        // Reads until the blank line that ends a head. Bytes after it stay in `pending` for the
        // next request; request bodies are not read separately.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                goto done;
            pending.append(buf, std::size_t(n));
        }
        {
            RawRequest request;
            request.connection = number;
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            std::size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            // For "GET /a.mp3 HTTP/1.1": sp1=3, sp2=10, so the path is substr(4, 6) = "/a.mp3".
            const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
            request.method = first.substr(0, sp1);
            request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
            while (lineEnd != std::string::npos && lineEnd < head.size()) {
                const std::size_t next = head.find("\r\n", lineEnd + 2);
                const std::string line
                    = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                const auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    // Names are lowercased so header("range") matches any case. A repeated header
                    // keeps its last value, and only leading spaces are stripped from values.
                    std::transform(
                        name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.headers[name] = value;
                }
                lineEnd = next;
            }
            {
                // Logged before the handler runs, so requests() shows a request even while its
                // reply stalls.
                std::lock_guard lock(m_mutex);
                m_log.push_back(request);
            }
            RawConnection connection(fd, *this);
            m_handler(request, connection);
            // close() in the handler marks only this RawConnection, so the check is needed to
            // leave the keep-alive loop.
            if (connection.closed())
                goto done;
        }
    }
done:
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(m_mutex);
    // The fd is removed and closed under the lock, so stop() never shuts down a descriptor number
    // that has been reused.
    m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
    ::close(fd);
}

void RawHttpServer::serveFile(
    const RawRequest &request, RawConnection &connection, const std::string &content, const RawFileOptions &o)
{
    // A nonzero status overrides every other option. HEAD gets the same headers without the body.
    if (o.status) {
        const std::string body = "<html>error " + std::to_string(o.status) + "</html>";
        connection.send("HTTP/1.1 " + std::to_string(o.status) + " Error\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + (request.method == "HEAD" ? "" : body));
        return;
    }
    const auto size = std::int64_t(content.size());
    if (request.method == "HEAD") {
        std::string reply = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n";
        if (o.sendHeadLength)
            reply += "Content-Length: " + std::to_string(o.headLength.value_or(size)) + "\r\n";
        else
            reply += "Connection: close\r\n";
        connection.send(reply + "\r\n");
        if (!o.sendHeadLength)
            connection.close();
        return;
    }
    // Without a usable Range the whole content is sent; for empty content last is -1.
    std::int64_t first = 0, last = size - 1;
    bool ranged = false;
    const std::string range = request.header("range");
    if (o.honourRange && range.rfind("bytes=", 0) == 0) {
        long long a = 0, b = 0;
        // Only "bytes=A-B" with both numbers counts. "bytes=100-" or "bytes=-500" gives fewer than
        // two matches and gets a full 200.
        if (std::sscanf(range.c_str() + 6, "%lld-%lld", &a, &b) == 2) {
            first = a;
            last = std::min<std::int64_t>(b, size - 1);
            ranged = true;
        }
    }
    std::string head;
    std::string body;
    if (ranged) {
        // rangeShift moves both ends. For size 1000, bytes=100-199 and shift 50, the reply is
        // 150-249/1000 with the matching 100 bytes.
        const std::int64_t f = first + o.rangeShift, l = std::min<std::int64_t>(last + o.rangeShift, size - 1);
        body = content.substr(std::size_t(f), std::size_t(l - f + 1));
        head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(f) + "-" + std::to_string(l)
            + "/" + std::to_string(size) + "\r\n";
    } else {
        body = content;
        head = "HTTP/1.1 200 OK\r\n";
    }
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (!connection.send(head))
        return;
    // corruptAt is checked against the requested range and indexed into the shifted body. With
    // first=100 and no shift, offset 150 flips body[50].
    if (o.corruptAt && *o.corruptAt >= first && *o.corruptAt <= last && ranged)
        body[std::size_t(*o.corruptAt - first - o.rangeShift)] ^= 0x5A;
    if (o.stallMs) {
        // The bytes sent before the silence are erased, so resetAfter and the paced sending below
        // count only what follows the stall.
        const std::size_t before = std::size_t(std::clamp<std::int64_t>(o.stallAfter, 0, std::int64_t(body.size())));
        if (before > 0 && !connection.send(body.substr(0, before)))
            return;
        body.erase(0, before);
        connection.stall(o.stallMs);
    }
    // With resetAfter 0, nothing is sent before the close. A value at or beyond the remaining body
    // length means no reset.
    if (o.resetAfter >= 0 && o.resetAfter < std::int64_t(body.size())) {
        connection.send(body.substr(0, std::size_t(o.resetAfter)));
        connection.close();
        return;
    }
    if (o.bytesPerSecond > 0) {
        // For example, 64000 bytes per second gives 6400-byte pieces every 100 ms. stall() returns
        // early once the server stops, and the loop then ends.
        const std::size_t piece = std::max<std::size_t>(1, std::size_t(o.bytesPerSecond) / 10);
        for (std::size_t at = 0; at < body.size() && !connection.closed() && !connection.m_server.m_stopping;
             at += piece) {
            if (!connection.send(body.substr(at, piece)))
                return;
            connection.stall(100);
        }
        return;
    }
    connection.send(body);
}

} // namespace tunelix::test
