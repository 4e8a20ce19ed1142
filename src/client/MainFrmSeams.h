#pragma once

#include <QString>

// The seams between the main window and the two things it drives: playback and the
// download queue. The window asks them through MainFrmPlayback and MainFrmDownloads
// (passed to its constructor); they show what happens through PlaybackView and
// DownloadView, which the window implements and hands over in its set-up. All of it
// runs on the GUI thread; the calls may throw, and the handler that made them then
// stops with its error reaching the error box.

namespace tunelix::client {

// What playing the current row changes in the main window.
class PlaybackView
{
public:
    // The automatic-download button: its state, and checking it (which runs its
    // handler and so switches automatic download on).
    virtual bool autoDownloadChecked() const = 0;
    virtual void checkAutoDownload() = 0;
    // A file began: "Playing: " + its shown name, and the name in the status popup.
    virtual void showPlaying(const QString &shownName) = 0;
    // Playing stopped: the status popup names no song (the label keeps the last one).
    virtual void showPlayStopped() = 0;
    // The player could not be set up: the "Fatal error" box with the player's text.
    virtual void showFatalError(const QString &errorText) = 0;

protected:
    ~PlaybackView() = default;
};

// What the running download changes in the main window and the status popup.
class DownloadView
{
public:
    virtual bool autoDownloadChecked() const = 0;
    // A finished download plays the current row when nothing plays.
    virtual void PlayCurrentFile() = 0;
    // "Download-" + the name, the name in the status popup, and the state after them;
    // tells the song window that a download began.
    virtual void showDownloadStarted(const QString &fileName, const QString &state) = 0;
    // How far it is ("42%  120 KB/s"), or what became of it; empty when none runs.
    virtual void showDownloadState(const QString &state) = 0;
    // The byte counts, in the tool tips of the download's name.
    virtual void showDownloadBytes(const QString &bytes) = 0;
    // The file is in place: the name and its state leave the windows.
    virtual void showDownloadFinished() = 0;

protected:
    ~DownloadView() = default;
};

// What the main window asks of playback.
class MainFrmPlayback
{
public:
    // Set-up steps 2 and 3: ThePlayer and its PlayerCallback, showing on `window`.
    // False when the registration failed (its box shown): the set-up ends there.
    virtual bool createPlayer(PlaybackView &window) = 0;
    // Sets PlayingNow; plays the current row's file when it is in RingFolder; when it
    // is missing, checks the automatic-download button if unchecked, then stops.
    virtual void PlayCurrentFile() = 0;
    // Stops the player and clears PlayingNow.
    virtual void StopPlaying() = 0;
    // Pauses the file that plays, or resumes the paused one.
    virtual void pauseOrResume() = 0;
    // Shows the song window with its position timer on; its close button enables the
    // main window again. False when there is no song window (nothing could enable it).
    virtual bool showSongInfo() = 0;
    // Teardown: free ThePlayer.
    virtual void freePlayer() = 0;

protected:
    ~MainFrmPlayback() = default;
};

// What the main window asks of the transfer engine and its download queue.
class MainFrmDownloads
{
public:
    // Set-up steps 6 to 8: HttpThreadList, TheManagerThread, the checksum code and
    // the queue, showing on `window`.
    virtual void createTransferEngine(DownloadView &window) = 0;
    // Play or fetch: when TheTransmitManager exists, stop it and release it.
    virtual void releaseTransmitManager() = 0;
    // Fetches the first missing file at or below this FileID (decimal text).
    virtual void StartNextDownload(const QString &fileId) = 0;
    // The 500 ms NextFileTimer's handler.
    virtual void NextFileTimerTimer() = 0;
    // Teardown step 1: abort the running request of every live worker.
    virtual void StopTransfer() = 0;
    // Teardown steps 3, 5, 6 and 7: the checksum code, the manager thread, the workers
    // and the transmit manager; stops and joins what it releases.
    virtual void stopTransferEngine() = 0;

protected:
    ~MainFrmDownloads() = default;
};

} // namespace tunelix::client
