#pragma once

#include "platform/ProgramFolder.h"
#include "playback/OutputMode.h"
#include "playback/ZPlay.h"
#include "transfer/TransferEngine.h"

#include <QString>

#include <atomic>
#include <memory>

namespace tunelix::client {

// The client's process-wide objects, made once in main and handed to whoever needs
// them (tests make their own). Names follow the objects they stand for.
struct ClientContext
{
    // `engine`: the engine's settings (the run's CA file; tests shorten its time-outs);
    // `audioOutput`: where ThePlayer's sound goes (tests ask for the silent output).
    explicit ClientContext(ProgramFolder folder, transfer::EngineSettings engine = {},
        playback::OutputMode audioOutput = playback::OutputMode::Automatic)
        : programFolder(std::move(folder))
        , RingFolder(programFolder.ringFolder())
        , audioOutput(audioOutput)
        , transferEngine(std::move(engine))
    {
    }

    // Fixed for the run, set here.
    const ProgramFolder programFolder;
    // Program folder + "Ring/", with trailing separator. The main window's set-up
    // creates the folder when it is missing.
    const QString RingFolder;
    // The client's TUNELIX_AUDIO_OUTPUT, read by its main.
    const playback::OutputMode audioOutput;

    // What changes while the client runs. Written on the GUI thread only.
    // PlayingNow: PlayControl's (set when a file starts, cleared when playing ends); the
    // main window's set-up clears it. Read by the GUI thread and the download queue.
    std::atomic<bool> PlayingNow { false };
    // AutoDownloadOn: the main window's (its button, its set-up and close); the download
    // queue copies the button into it when a download completes. Read by the queue.
    std::atomic<bool> AutoDownloadOn { false };
    // ThePlayer: PlayControl's; made by the main window's set-up
    // (PlayControl::createPlayer) and freed by its close (PlayControl::freePlayer).
    std::unique_ptr<playback::ZPlay> ThePlayer;
    // The transfer engine, owned here for the whole run: TransferLock,
    // TheTransmitManager, TheManagerThread, HttpThreadList.
    transfer::TransferEngine transferEngine;
};

} // namespace tunelix::client
