#pragma once

#include "client/MainFrmSeams.h"
#include "playback/PlayerLibrary.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

namespace tunelix::catalogue {
class TTxDataModule;
}

namespace tunelix::client {

struct ClientContext;

// Playing the catalogue's current row and keeping it repeating: the main window's
// PlayCurrentFile and StopPlaying, and the PlayerCallback registered with ThePlayer.
// The file is played and queued to follow itself; when the queued copy begins the
// player reports it, and the current row (read anew) is played and queued again.
//
// GUI thread, except PlayerCallback (the player's thread) and
// requestPlayCurrentFile (any thread). The player's report reaches the GUI thread by
// a queued call stamped with the play's generation: a report that arrives after a
// newer PlayCurrentFile or StopPlaying does nothing.
class PlayControl : public QObject
{
    Q_OBJECT
public:
    // What playing changes shows on `view` (the main window), which must outlive this.
    PlayControl(ClientContext &context, catalogue::TTxDataModule &data, PlaybackView &view, QObject *parent = nullptr);
    // Unregisters the callback (waiting for a call in progress); ThePlayer stays.
    ~PlayControl() override;

    // The main window's set-up steps for the player: ThePlayer := a new ZPlay over
    // `library` (its construction error propagates), then PlayerCallback registered
    // for the message mask 416. When registration fails, the view shows the player's
    // error text and the result is false. Without `library`: the built-in one, with the
    // context's audioOutput.
    bool createPlayer();
    bool createPlayer(playback::PlayerLibrary &library);
    // The teardown's release of ThePlayer (its thread is joined).
    void freePlayer();

    void PlayCurrentFile();
    void StopPlaying();
    // Pause and resume the file that plays (the song window's buttons, Space in the
    // main window); nothing while nothing plays.
    void pause();
    void resume();
    void pauseOrResume();
    bool paused() const { return m_paused; }
    // The row `step` rows below (above, when negative) the view's current one, kept
    // within the view, made current and played (the song window's and the desktop's
    // next and previous).
    void playNeighbour(int step);
    // Where the playing file is, in milliseconds (0 without a player).
    std::int64_t positionMs() const;
    // For work on other threads (a finished download): PlayCurrentFile on the GUI thread.
    void requestPlayCurrentFile();

    static int PlayerCallback(void *instance, void *userData, int message, std::intptr_t param1, std::intptr_t param2);

signals:
    // A file began to play through PlayCurrentFile.
    void playStarted(const QString &path);
    // The same, for the song window: its shown name and the length the player reports
    // for it (0 when the player could not open it).
    void songStarted(const QString &shownName, quint32 lengthMs);
    // Playing, paused or stopped changed.
    void playStateChanged();

private:
    void onQueuedFileBegan(std::uint64_t generation);

    ClientContext &m_context;
    catalogue::TTxDataModule &m_data;
    PlaybackView &m_view;
    bool m_paused = false;
    // Written on the GUI thread after each stop of the player; read by PlayerCallback.
    std::atomic<std::uint64_t> m_generation { 0 };
};

} // namespace tunelix::client
