#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace tunelix::test {

// A D-Bus session bus of the test's own, made by dbus-run-session, for the programs of
// one desktop test and the clients that look at them (an AT-SPI reader, playerctl):
// nothing else on the machine sees it. It ends with this object (its daemon and the
// services it started go with it). Throws std::runtime_error when no bus comes up.
class SessionBus
{
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    QString address() const { return m_address; }
    // `env` with this bus as the session bus.
    QProcessEnvironment environment(QProcessEnvironment env) const;

private:
    QProcess m_session; // dbus-run-session -- sh, which prints the address and waits for its input to end
    QString m_address;
};

} // namespace tunelix::test
