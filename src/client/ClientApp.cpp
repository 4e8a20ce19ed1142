#include "client/ClientApp.h"

#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/CopyrightInfoFrm.h"
#include "client/DownloadWiring.h"
#include "client/MainFrm.h"
#include "client/MediaPlayerService.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "client/song/PlayControl.h"
#include "client/song/PlaybackWiring.h"
#include "client/song/SongInfoFrm.h"
#include "platform/SingleInstance.h"
#include "skin/Accessibility.h"
#include "skin/Artwork.h"
#include "skin/BaseFrm.h"
#include "skin/ErrorBox.h"
#include "skin/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace tunelix::client {

int runClient(const ProgramFolder &folder, const RunSettings &settings)
{
    SingleInstance instance(SingleInstance::defaultName(settings.user));
    if (instance.alreadyRunning())
        return 0;

    // The main window lives in the tray when minimised; closing the about window or a
    // popup must not end the client.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window of the client, in every size the desktop asks for.
    QApplication::setWindowIcon(skin::programIcon());
    // Screen readers see the skinned controls for what they are.
    skin::installAccessibility();

    // The objects in their creation order; all live until the process ends.
    transfer::EngineSettings engine;
    engine.caFile = settings.caFile;
    ClientContext context(folder, std::move(engine), settings.audioOutput);
    catalogue::TTxDataModule TxDataModule(folder.catalogueDatabase());

    // Playback and the download queue, which the main window drives; they outlive the
    // windows. Its set-up makes ThePlayer and the queue, showing on the window.
    PlaybackWiring playback(context, TxDataModule);
    DownloadWiring downloads(context, TxDataModule);
    TmainFrm mainFrm(context, TxDataModule, playback, downloads);
    skin::runHandler(&mainFrm, [&] { mainFrm.FormCreate(); });

    TRightBtmMsgDlgFrm RightBtmMsgDlgFrm(folder);
    mainFrm.setStatusPopup(&RightBtmMsgDlgFrm);
    TSongInfoFrm SongInfoFrm(folder, context, TxDataModule, playback.control(), &mainFrm);
    playback.attachSongWindow(SongInfoFrm, mainFrm);
    TCopyrightInfoFrm CopyrightInfoFrm(folder);
    mainFrm.setAboutWindow(&CopyrightInfoFrm);
    // The song and about windows belong to the main window: they never fall behind it,
    // and clicking the (disabled) main window brings the song window forward. The status
    // popup is not owned: it shows while the main window is in the tray.
    skin::setWindowOwner(SongInfoFrm, mainFrm);
    skin::setWindowOwner(CopyrightInfoFrm, mainFrm);

    // The desktop's player controls and media keys (MPRIS), where there is a session bus.
    PlayControl &control = playback.control();
    MediaPlayerControls controls;
    controls.play = [&] {
        if (control.paused())
            control.resume();
        else if (!context.PlayingNow)
            skin::runHandler(&mainFrm, [&] { mainFrm.PlayCurrentFile(); });
    };
    controls.pause = [&] { control.pause(); };
    controls.stop = [&] { control.StopPlaying(); };
    controls.next = [&] { skin::runHandler(&mainFrm, [&] { control.playNeighbour(+1); }); };
    controls.previous = [&] { skin::runHandler(&mainFrm, [&] { control.playNeighbour(-1); }); };
    controls.raise = [&] { skin::runHandler(&mainFrm, [&] { mainFrm.ShowFrmExecute(nullptr); }); };
    controls.playing = [&] { return context.PlayingNow.load(); };
    controls.paused = [&] { return control.paused(); };
    controls.positionMs = [&] { return control.positionMs(); };
    MediaPlayerService mediaPlayer(std::move(controls));
    QObject::connect(&control, &PlayControl::songStarted, &mediaPlayer,
        [&mediaPlayer](const QString &title, quint32 lengthMs) { mediaPlayer.songStarted(title, lengthMs); });
    QObject::connect(&control, &PlayControl::playStateChanged, &mediaPlayer, &MediaPlayerService::statusChanged);
    mediaPlayer.publish();

    QObject::connect(&instance, &SingleInstance::restoreRequested, &mainFrm,
        [&mainFrm] { skin::runHandler(&mainFrm, [&] { mainFrm.ShowFrmExecute(nullptr); }); });

    // As large as the work area allows, at the centre of the desktop when first shown.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        mainFrm.fitToWorkArea(screen->availableGeometry());
    skin::moveToDesktopCentre(mainFrm);
    mainFrm.show();
    return QApplication::exec();
}

} // namespace tunelix::client
