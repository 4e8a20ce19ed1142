#include "client/song/PlaybackWiring.h"

#include "client/MainFrm.h"
#include "client/song/SongInfoFrm.h"
#include "skin/ErrorBox.h"

#include <stdexcept>

namespace tunelix::client {

PlaybackWiring::PlaybackWiring(ClientContext &context, catalogue::TTxDataModule &data)
    : m_context(context)
    , m_data(data)
{
}

PlaybackWiring::~PlaybackWiring() = default;

PlayControl &PlaybackWiring::control() const
{
    if (!m_control)
        throw std::logic_error("the play control is made in the main window's set-up");
    return *m_control;
}

bool PlaybackWiring::createPlayer(PlaybackView &window)
{
    m_control = std::make_unique<PlayControl>(m_context, m_data, window);
    return m_control->createPlayer();
}

void PlaybackWiring::PlayCurrentFile()
{
    if (m_control)
        m_control->PlayCurrentFile();
}

void PlaybackWiring::StopPlaying()
{
    if (m_control)
        m_control->StopPlaying();
}

void PlaybackWiring::pauseOrResume()
{
    if (m_control)
        m_control->pauseOrResume();
}

void PlaybackWiring::freePlayer()
{
    if (m_control)
        m_control->freePlayer();
}

void PlaybackWiring::attachSongWindow(TSongInfoFrm &songInfoFrm, TmainFrm &mainFrm)
{
    QObject::connect(&songInfoFrm, &TSongInfoFrm::catalogueRefreshWanted, &mainFrm, &TmainFrm::RefreshCatalogue);
    QObject::connect(&mainFrm, &TmainFrm::downloadBegan, &songInfoFrm, &TSongInfoFrm::downloadBegan);
    QObject::connect(&mainFrm, &TmainFrm::downloadProgressChanged, &songInfoFrm, &TSongInfoFrm::setDownloadState);
    skin::runHandler(&songInfoFrm, [&] { songInfoFrm.FormCreate(); });
    m_songInfoFrm = &songInfoFrm;
    QObject::connect(&songInfoFrm, &QObject::destroyed, &mainFrm, [this] { m_songInfoFrm = nullptr; });
}

bool PlaybackWiring::showSongInfo()
{
    if (!m_songInfoFrm)
        return false;
    m_songInfoFrm->showInFront();
    return true;
}

} // namespace tunelix::client
