#pragma once

// Playback and downloads for a main window under test, or timed alone: each operation
// runs the function a test puts in it. Left empty, it does what a window without a
// player or an engine would see: the set-up goes on, nothing plays, nothing downloads,
// and there is no song window.

#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/MainFrmSeams.h"

#include <QFileInfo>
#include <QString>

#include <functional>

namespace tunelix::test {

inline void runIfSet(const std::function<void()> &f)
{
    if (f)
        f();
}

struct StandInPlayback : client::MainFrmPlayback
{
    std::function<bool(client::PlaybackView &)> onCreatePlayer;
    std::function<void()> onPlayCurrentFile;
    std::function<void()> onStopPlaying;
    std::function<void()> onPauseOrResume;
    std::function<bool()> onShowSongInfo;
    std::function<void()> onFreePlayer;

    bool createPlayer(client::PlaybackView &window) override { return !onCreatePlayer || onCreatePlayer(window); }
    void PlayCurrentFile() override { runIfSet(onPlayCurrentFile); }
    void StopPlaying() override { runIfSet(onStopPlaying); }
    void pauseOrResume() override { runIfSet(onPauseOrResume); }
    bool showSongInfo() override { return onShowSongInfo && onShowSongInfo(); }
    void freePlayer() override { runIfSet(onFreePlayer); }
};

// Playback without a player that keeps the contract the window relies on
// (MainFrmPlayback::PlayCurrentFile): PlayCurrentFile sets PlayingNow; the current row's
// file in RingFolder plays (counted in `plays`); a missing one checks the window's
// automatic-download button when it is unchecked, then stops, and StopPlaying clears
// PlayingNow. The window is the view given to createPlayer. The on... functions run
// first, for tests that record the calls.
struct StandInPlayer : StandInPlayback
{
    StandInPlayer(client::ClientContext &context, catalogue::TTxDataModule &data)
        : m_context(context)
        , m_data(data)
    {
    }

    int plays = 0;

    bool createPlayer(client::PlaybackView &window) override
    {
        m_window = &window;
        return StandInPlayback::createPlayer(window);
    }
    void PlayCurrentFile() override
    {
        StandInPlayback::PlayCurrentFile();
        m_context.PlayingNow = true;
        const catalogue::ViewRow *row = m_data.qry1()->current();
        if (row && QFileInfo::exists(m_context.RingFolder + row->fileName)) {
            ++plays;
            return;
        }
        if (m_window && !m_window->autoDownloadChecked())
            m_window->checkAutoDownload();
        StopPlaying();
    }
    void StopPlaying() override
    {
        StandInPlayback::StopPlaying();
        m_context.PlayingNow = false;
    }

private:
    client::ClientContext &m_context;
    catalogue::TTxDataModule &m_data;
    client::PlaybackView *m_window = nullptr;
};

struct StandInDownloads : client::MainFrmDownloads
{
    std::function<void(client::DownloadView &)> onCreateTransferEngine;
    std::function<void()> onReleaseTransmitManager;
    std::function<void(const QString &fileId)> onStartNextDownload;
    std::function<void()> onNextFileTimerTimer;
    std::function<void()> onStopTransfer;
    std::function<void()> onStopTransferEngine;

    void createTransferEngine(client::DownloadView &window) override
    {
        if (onCreateTransferEngine)
            onCreateTransferEngine(window);
    }
    void releaseTransmitManager() override { runIfSet(onReleaseTransmitManager); }
    void StartNextDownload(const QString &fileId) override
    {
        if (onStartNextDownload)
            onStartNextDownload(fileId);
    }
    void NextFileTimerTimer() override { runIfSet(onNextFileTimerTimer); }
    void StopTransfer() override { runIfSet(onStopTransfer); }
    void stopTransferEngine() override { runIfSet(onStopTransferEngine); }
};

// A main window's playback view that keeps what it was shown.
struct RecordedPlaybackView : client::PlaybackView
{
    bool autoDownloadButton = false;
    int buttonChecks = 0;
    QString playLabel = QStringLiteral("Play");
    QString statusLabel = QStringLiteral("(unchanged)");
    QString fatalErrorShown;
    // What checking the button does besides (its handler).
    std::function<void()> onCheckAutoDownload;

    bool autoDownloadChecked() const override { return autoDownloadButton; }
    void checkAutoDownload() override
    {
        ++buttonChecks;
        autoDownloadButton = true;
        if (onCheckAutoDownload)
            onCheckAutoDownload();
    }
    void showPlaying(const QString &shownName) override
    {
        playLabel = QStringLiteral("Playing: ") + shownName;
        statusLabel = shownName;
    }
    void showPlayStopped() override { statusLabel = QString(); }
    void showFatalError(const QString &errorText) override { fatalErrorShown = errorText; }
};

} // namespace tunelix::test
