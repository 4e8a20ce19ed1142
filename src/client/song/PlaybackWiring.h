#pragma once

#include "client/MainFrmSeams.h"
#include "client/song/PlayControl.h"

#include <memory>

namespace tunelix::catalogue {
class TTxDataModule;
}

namespace tunelix::client {

struct ClientContext;
class TSongInfoFrm;
class TmainFrm;

// The main window's playback: the PlayControl made in the window's set-up (showing on
// the window), and the song window once it exists. Lives longer than the windows;
// GUI thread.
class PlaybackWiring : public MainFrmPlayback
{
public:
    PlaybackWiring(ClientContext &context, catalogue::TTxDataModule &data);
    ~PlaybackWiring();

    PlaybackWiring(const PlaybackWiring &) = delete;
    PlaybackWiring &operator=(const PlaybackWiring &) = delete;

    // The play control; it exists from the window's set-up on (a logic error before).
    PlayControl &control() const;

    // After the song window is created: its set-up runs (an error goes to the error
    // box), closing it refreshes the catalogue, downloads show in it, and the main
    // window's double-click shows it. Both windows must outlive this wiring's use.
    void attachSongWindow(TSongInfoFrm &songInfoFrm, TmainFrm &mainFrm);

    // MainFrmPlayback
    bool createPlayer(PlaybackView &window) override;
    void PlayCurrentFile() override;
    void StopPlaying() override;
    void pauseOrResume() override;
    bool showSongInfo() override;
    void freePlayer() override;

private:
    ClientContext &m_context;
    catalogue::TTxDataModule &m_data;
    std::unique_ptr<PlayControl> m_control;
    TSongInfoFrm *m_songInfoFrm = nullptr;
};

} // namespace tunelix::client
