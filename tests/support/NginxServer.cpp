/*
 * Writes an nginx.conf into the temporary prefix with one server block per mirror, each on a port
 * taken from freePort(), and then runs nginx in the foreground as a child process. start() returns
 * only after a TCP connect to every mirror's port has succeeded. m_ports follows the order of
 * m_mirrors, so port(i) and url(i) refer to mirror i. stop() ends nginx with SIGTERM, then SIGKILL
 * if needed, and the destructor calls it.
 */
#include "support/NginxServer.h"

#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace tunelix::test {

int NginxServer::freePort()
{
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is closed before returning, so nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("no free loopback port");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

NginxServer::NginxServer(QString root, std::vector<Mirror> mirrors)
    : m_root(std::move(root))
    , m_mirrors(std::move(mirrors))
{
}

NginxServer::~NginxServer() { stop(); }

QString NginxServer::accessLogPath() const { return m_prefix.filePath(QStringLiteral("access.log")); }

std::string NginxServer::url(int index, const std::string &path) const
{
    // The scheme follows whether setTls() set a certificate. port() uses at(), so an index with no
    // port, as before start(), throws std::out_of_range.
    return (m_certificate.isEmpty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port(index)) + path;
}

void NginxServer::setTls(const QString &certificate, const QString &certificateKey)
{
    m_certificate = certificate;
    m_certificateKey = certificateKey;
}

void NginxServer::start()
{
    // When paths are given, findExecutable searches only those folders and not PATH.
    const QString nginx = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin") });
    if (nginx.isEmpty())
        throw std::runtime_error("nginx is not installed");
    const QString p = m_prefix.path();
    // This folder receives every *_temp_path below, so nginx writes nothing outside the prefix.
    QDir().mkpath(p + QStringLiteral("/tmp"));
    QByteArray conf;
    conf.append("daemon off;\nworker_processes 1;\n");
    if (::geteuid() == 0)
        conf.append("user root;\n"); // the temporary root is readable by its owner only
    conf.append("pid ").append(QFile::encodeName(p)).append("/nginx.pid;\n");
    conf.append("error_log ").append(QFile::encodeName(p)).append("/error.log warn;\n");
    conf.append("events { worker_connections 256; }\nhttp {\n  default_type application/octet-stream;\n");
    conf.append("  keepalive_requests 10000;\n  keepalive_timeout 30s;\n");
    // Each line begins with the server port, so a test reading the access log can tell which
    // mirror served a request, together with its Range header and the bytes sent.
    conf.append("  log_format e2e '$server_port $status $request_method \"$http_range\" $body_bytes_sent "
                "\"$http_user_agent\" $uri';\n");
    conf.append("  access_log ").append(QFile::encodeName(accessLogPath())).append(" e2e;\n");
    for (const char *t : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
        conf.append("  ").append(t).append("_temp_path ").append(QFile::encodeName(p)).append("/tmp;\n");
    conf.append("  root ").append(QFile::encodeName(m_root)).append(";\n");
    // Ports are picked again on each start(), so a restarted server may listen on other ports.
    m_ports.clear();
    for (const Mirror &m : m_mirrors) {
        const int port = freePort();
        m_ports.push_back(port);
        conf.append("  server { listen 127.0.0.1:").append(QByteArray::number(port));
        if (!m_certificate.isEmpty()) {
            conf.append(" ssl; ssl_certificate ").append(QFile::encodeName(m_certificate));
            conf.append("; ssl_certificate_key ").append(QFile::encodeName(m_certificateKey));
        }
        conf.append("; ");
        if (!m.limitRate.empty())
            conf.append("limit_rate ").append(m.limitRate.c_str()).append("; ");
        conf.append(m.directives.c_str()).append(" }\n");
    }
    conf.append("}\n");
    QFile file(p + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size())
        throw std::runtime_error("cannot write nginx.conf");
    file.close();

    // stdout and stderr are merged so that readAll() in the failure message below gets both.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // nginx must not outlive a test that crashed or ended without its destructors.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -e sends nginx's early errors, those raised before the config is read, to the same
    // error.log.
    m_process->start(nginx,
        { QStringLiteral("-p"), p, QStringLiteral("-c"), p + QStringLiteral("/nginx.conf"), QStringLiteral("-e"),
            p + QStringLiteral("/error.log") });
    if (!m_process->waitForStarted(tunelix::test::kPatienceMs))
        throw std::runtime_error("nginx did not start");
    // One 15-second deadline covers all the ports together, not each port on its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (const int port : m_ports) {
        for (;;) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            if (probe.waitForConnected(200))
                break;
            // Fails at once if nginx has exited, for example on a bad config or a port taken in
            // the meantime. The message carries error.log and the process output.
            if (m_process->state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline) {
                QFile log(p + QStringLiteral("/error.log"));
                log.open(QIODevice::ReadOnly);
                throw std::runtime_error(
                    "nginx did not listen: " + log.readAll().toStdString() + m_process->readAll().toStdString());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void NginxServer::stop()
{
    // With no process, as before start() or after a previous stop(), this returns at once.
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM: fast shutdown of master and worker
        // After the patience runs out, SIGKILL follows, with a shorter wait.
        if (!m_process->waitForFinished(tunelix::test::kPatienceMs)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

} // namespace tunelix::test
