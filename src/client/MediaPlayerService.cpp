#include "client/MediaPlayerService.h"

#include "platform/Logging.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

namespace tunelix::client {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

void run(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

// org.mpris.MediaPlayer2: who the player is.
class MediaPlayerRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MediaPlayerRootAdaptor(MediaPlayerService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }

    bool canQuit() const { return false; } // ending is the tray menu's choice
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tunelix"); }
    QString desktopEntry() const { return QStringLiteral("tunelix"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return { QStringLiteral("audio/mpeg") }; }

public slots:
    void Raise() { run(m_service->controls().raise); }
    void Quit() { }

private:
    MediaPlayerService *m_service;
};

// org.mpris.MediaPlayer2.Player: the controls and what plays.
class MediaPlayerPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MediaPlayerPlayerAdaptor(MediaPlayerService *service)
        : QDBusAbstractAdaptor(service)
        , m_service(service)
    {
    }

    QString playbackStatus() const { return m_service->playbackStatus(); }
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return 1.0; }
    qlonglong position() const { return m_service->positionUs(); }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void Next() { run(m_service->controls().next); }
    void Previous() { run(m_service->controls().previous); }
    void Pause() { run(m_service->controls().pause); }
    void PlayPause()
    {
        if (m_service->playbackStatus() == QLatin1String("Playing"))
            run(m_service->controls().pause);
        else
            run(m_service->controls().play);
    }
    void Stop() { run(m_service->controls().stop); }
    void Play() { run(m_service->controls().play); }
    void Seek(qlonglong) { } // CanSeek is false
    void SetPosition(const QDBusObjectPath &, qlonglong) { }
    void OpenUri(const QString &) { }

signals:
    void Seeked(qlonglong position);

private:
    MediaPlayerService *m_service;
};

MediaPlayerService::MediaPlayerService(MediaPlayerControls controls, QObject *parent)
    : QObject(parent)
    , m_controls(std::move(controls))
{
    new MediaPlayerRootAdaptor(this);
    new MediaPlayerPlayerAdaptor(this);
}

MediaPlayerService::~MediaPlayerService()
{
    if (!m_published)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(QLatin1String(kServiceName));
}

bool MediaPlayerService::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcShell) << "no session bus: the desktop's player controls do not reach the client";
        return false;
    }
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcShell) << "cannot publish the media player object:" << bus.lastError().message();
        return false;
    }
    if (!bus.registerService(QLatin1String(kServiceName))) {
        qCWarning(lcShell) << "cannot take the name" << kServiceName << ":" << bus.lastError().message();
        bus.unregisterObject(kObjectPath);
        return false;
    }
    m_published = true;
    m_lastStatus = playbackStatus();
    return true;
}

QString MediaPlayerService::playbackStatus() const
{
    if (!m_controls.playing || !m_controls.playing())
        return QStringLiteral("Stopped");
    return m_controls.paused && m_controls.paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap MediaPlayerService::metadata() const
{
    QVariantMap map;
    if (m_track == 0)
        return map; // nothing has played yet
    map.insert(QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tunelix/track/%1").arg(m_track))));
    map.insert(QStringLiteral("xesam:title"), m_title);
    if (m_lengthMs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(m_lengthMs) * 1000);
    return map;
}

std::int64_t MediaPlayerService::positionUs() const
{
    return m_controls.positionMs ? m_controls.positionMs() * 1000 : 0;
}

void MediaPlayerService::songStarted(const QString &title, std::uint32_t lengthMs)
{
    m_title = title;
    m_lengthMs = lengthMs;
    ++m_track;
    m_lastStatus = playbackStatus();
    announce(kPlayerInterface,
        { { QStringLiteral("Metadata"), metadata() }, { QStringLiteral("PlaybackStatus"), m_lastStatus } });
}

void MediaPlayerService::statusChanged()
{
    const QString status = playbackStatus();
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    announce(kPlayerInterface, { { QStringLiteral("PlaybackStatus"), status } });
}

void MediaPlayerService::announce(const QString &interfaceName, const QVariantMap &changed)
{
    if (!m_published)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interfaceName << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace tunelix::client

#include "MediaPlayerService.moc"
