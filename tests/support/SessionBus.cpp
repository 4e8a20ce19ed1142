#include "support/SessionBus.h"

#include "support/Patience.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace tunelix::test {

// Starts dbus-run-session with a shell that prints the session bus address and then blocks in cat
// on its stdin. The constructor reads that first line as the address. The destructor closes stdin,
// which ends cat and so the session and its daemon. environment() adds the address to an
// environment for child processes.
SessionBus::SessionBus()
{
    // Only stderr is forwarded; stdout stays readable here for the address line.
    m_session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_session.start(QStringLiteral("dbus-run-session"),
        { QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null") });
    if (!m_session.waitForStarted(kPatienceMs))
        throw std::runtime_error("dbus-run-session did not start");
    QElapsedTimer clock;
    clock.start();
    while (!m_session.canReadLine()) {
        // A one-second wait without data only repeats the loop. It throws only once the process
        // has exited or the patience has run out.
        if (clock.elapsed() > kPatienceMs || !m_session.waitForReadyRead(1000)) {
            if (m_session.state() == QProcess::NotRunning || clock.elapsed() > kPatienceMs)
                throw std::runtime_error("dbus-run-session gave no bus address");
        }
    }
    // trimmed() drops the newline that echo writes.
    m_address = QString::fromLocal8Bit(m_session.readLine()).trimmed();
    if (m_address.isEmpty())
        throw std::runtime_error("dbus-run-session gave an empty bus address");
}

SessionBus::~SessionBus()
{
    // The end of its input ends the session: dbus-run-session then stops its daemon.
    m_session.closeWriteChannel();
    if (!m_session.waitForFinished(kPatienceMs)) {
        m_session.kill();
        m_session.waitForFinished(kPatienceMs);
    }
}

QProcessEnvironment SessionBus::environment(QProcessEnvironment env) const
{
    // Replaces any address already in `env`; the caller's copy is not changed.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

} // namespace tunelix::test
