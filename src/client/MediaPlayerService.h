#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

namespace tunelix::client {

// What the desktop's player controls may do and ask: the client's answers, given by
// ClientApp. Every function runs on the GUI thread.
struct MediaPlayerControls
{
    std::function<void()> play; // resume a paused song, else play the current row
    std::function<void()> pause;
    std::function<void()> stop;
    std::function<void()> next; // the row below, played
    std::function<void()> previous; // the row above, played
    std::function<void()> raise; // the main window in front (also from the tray)
    std::function<bool()> playing; // a song plays or is paused
    std::function<bool()> paused;
    std::function<std::int64_t()> positionMs;
};

// The client as an MPRIS media player (org.mpris.MediaPlayer2.tunelix on the session
// bus): media keys and every desktop's player widget and tools such as playerctl control
// it and read what plays. Without a session bus, or when the name is taken, publish()
// says so and the client runs as before. GUI thread only.
class MediaPlayerService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kServiceName = "org.mpris.MediaPlayer2.tunelix";

    explicit MediaPlayerService(MediaPlayerControls controls, QObject *parent = nullptr);
    ~MediaPlayerService() override;

    // Registers the object and takes the service name; false (with the reason logged)
    // when there is no session bus or the name cannot be had.
    bool publish();

    // A song began: its shown name and length (0 when unknown).
    void songStarted(const QString &title, std::uint32_t lengthMs);
    // Playing, pausing or stopping changed the status; tells the desktop.
    void statusChanged();

    // The MPRIS properties' values.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    std::int64_t positionUs() const;
    const MediaPlayerControls &controls() const { return m_controls; }

private:
    void announce(const QString &interfaceName, const QVariantMap &changed);

    MediaPlayerControls m_controls;
    QString m_title;
    std::uint32_t m_lengthMs = 0;
    quint64 m_track = 0; // a new track id for every song begun
    QString m_lastStatus;
    bool m_published = false;
};

} // namespace tunelix::client
