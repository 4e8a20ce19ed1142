#include "platform/SingleInstance.h"

#include "platform/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tunelix {

namespace {
constexpr int kAnswerTimeoutMs = 800;
constexpr int kRetryMs = 20;
// How long a start waits for the holder of the lock to answer (it listens right after
// taking the lock, so this only bounds a holder that hangs).
constexpr int kTakeOverWaitMs = 30000;
const QByteArray kRestore = QByteArrayLiteral("restore\n");
const QByteArray kDone = QByteArrayLiteral("ok\n");
} // namespace

QString SingleInstance::defaultName(const QString &user)
{
    return QStringLiteral("tunelix-{F9203CFC-0E4C-4C9D-ABBC-F3B1ED7454D6}-") + user;
}

QString SingleInstance::lockFileOf(const QString &name)
{
    // Beside the socket QLocalServer makes of a plain name.
    return (name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name)
        + QStringLiteral(".lock");
}

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isRegistered() const { return m_server && m_server->isListening(); }

bool SingleInstance::askRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // A name left by a killed instance refuses connections; one that accepts belongs to
    // a live instance, even one too busy to answer at once.
    if (!socket.waitForConnected(kAnswerTimeoutMs))
        return false;
    socket.write(kRestore);
    if (socket.waitForBytesWritten(kAnswerTimeoutMs)) {
        // Give the first instance a moment to restore its window before this one ends.
        while (!socket.canReadLine() && socket.waitForReadyRead(kAnswerTimeoutMs)) { }
    }
    return true;
}

bool SingleInstance::alreadyRunning()
{
    if (askRunningInstance())
        return true;
    // Nobody answered. Another start may have found the same a moment ago: only the
    // holder of the lock takes the name over; the others wait for it to answer.
    const QString lockFile = lockFileOf(m_name);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        FileDescriptor lock(
            ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (lock.valid() && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            takeOver(std::move(lock));
            return false;
        }
        const int error = errno;
        if (!lock.valid() || error != EWOULDBLOCK) {
            qCWarning(lcShell) << "cannot lock" << lockFile << ":" << systemReason(error)
                               << "; running without the single-instance guard";
            return false;
        }
        // The holder listens right after taking the lock.
        if (askRunningInstance())
            return true;
        if (waited.elapsed() > kTakeOverWaitMs) {
            qCWarning(lcShell) << "another start holds" << lockFile << "but does not answer; ending";
            return true;
        }
        QThread::msleep(kRetryMs);
    }
}

void SingleInstance::takeOver(FileDescriptor lock)
{
    if (m_takeOverPauseMs > 0)
        QThread::msleep(m_takeOverPauseMs);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A stale name left by a killed instance (a live one would hold the lock):
        // nobody else may take it over while we hold the lock.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            qCWarning(lcShell) << "cannot listen on" << m_name << ":" << m_server->errorString()
                               << "; running without the single-instance guard";
            delete m_server;
            m_server = nullptr;
            return; // the lock goes too: the next start may try
        }
    }
    m_lock = std::move(lock);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            while (peer->canReadLine()) {
                if (peer->readLine() == kRestore) {
                    emit restoreRequested();
                    peer->write(kDone);
                    peer->flush();
                }
            }
        });
    }
}

} // namespace tunelix
