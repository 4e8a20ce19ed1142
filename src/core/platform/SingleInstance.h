#pragma once

#include "platform/SafeFolder.h"

#include <QObject>
#include <QString>

class QLocalServer;

namespace tunelix {

// Lets one client run per user and desktop. The first instance listens on a local
// socket whose name is made from the client's GUID and the user; a later instance
// connects, asks the first to restore and raise its window, and ends.
// A socket name left behind by a killed client is detected (it refuses connections) and
// taken over. The take-over happens only under an exclusive lock on a file beside the
// socket (lockFileOf), held for the life of the instance and dropped by the system with
// its process: of several starts at the same instant exactly one runs, and the others
// find it and ask it to come forward. Lives on the GUI thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // The client's name for `user` (its USER, else USERNAME, read by its main).
    static QString defaultName(const QString &user);
    // The lock file of the instance named `name` (left in place: removing it would let
    // two starts lock two different files).
    static QString lockFileOf(const QString &name);

    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another instance answered (it has been asked to come forward);
    // false when this process may run, after registering itself.
    bool alreadyRunning();

    // False when registering failed; the client then runs without the guard.
    bool isRegistered() const;

    // A pause between finding no instance that answers and taking the name over: the
    // moment where two starts at the same instant meet. Tests widen it; 0 otherwise.
    void setTakeOverPause(int milliseconds) { m_takeOverPauseMs = milliseconds; }

signals:
    // A later instance asked this one to restore and raise its window.
    void restoreRequested();

private:
    bool askRunningInstance();
    void takeOver(FileDescriptor lock);
    void acceptConnections();

    QString m_name;
    QLocalServer *m_server = nullptr;
    FileDescriptor m_lock; // held (flock) while this instance owns the name
    int m_takeOverPauseMs = 0;
};

} // namespace tunelix
