#pragma once

#include "client/MainFrmSeams.h"

#include <QDate>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLineEdit;
class QTimer;

namespace tunelix::catalogue {
class TTxDataModule;
} // namespace tunelix::catalogue

namespace tunelix::skin {
class CheckPictureButton;
class GlowLabel;
class PictureButton;
class PictureToolBar;
class SkinPanel;
} // namespace tunelix::skin

namespace tunelix::client {

struct ClientContext;
class CatalogueGrids;
class MainFrmTray;
class TRightBtmMsgDlgFrm;
class TCopyrightInfoFrm;

// The client's main window: the title band, the toolbar of play, stop and the two views,
// the catalogue list (CatalogueGrids), search, the folder and automatic-download buttons,
// and the tray icon with its menu and status popup (MainFrmTray). Handlers keep the names
// of the window's events. It drives playback and downloads through the two interfaces
// given to it, and shows what they report through its views. GUI thread only.
class TmainFrm : public QWidget, public PlaybackView, public DownloadView
{
    Q_OBJECT
public:
    // `playback` and `downloads` must outlive the window.
    TmainFrm(ClientContext &context, catalogue::TTxDataModule &data, MainFrmPlayback &playback,
        MainFrmDownloads &downloads, QWidget *parent = nullptr);
    // Runs the teardown if the close route did not.
    ~TmainFrm() override;

    // The set-up run when the window is created; an error leaves it (and reaches the
    // error box) with the later steps not run.
    void FormCreate();
    // The close command: the daily updater start, then the end of the application.
    // Drops every error; the window stays open when the settings cannot be written.
    void CloseActExecute();
    // The teardown of the system close route.
    void FormClose();

    // Event handlers. None catches errors; they reach the standard error box and the
    // window stays as it was after the last step that succeeded.
    void wwDBGrid1DblClick(QObject *Sender);
    void seToolBarEx1Items0Click(QObject *Sender);
    void seToolBarEx1Items1Click(QObject *Sender);
    void seToolBarEx1Change(QObject *Sender, int index);
    void FindFileExecute(QObject *Sender);
    void OpenFolderExecute(QObject *Sender);
    void AutoDownloadActExecute(QObject *Sender);
    void BtnMinSizeClick(QObject *Sender);
    void ShowFrmExecute(QObject *Sender);
    void CopyrightInfoActExecute(QObject *Sender);
    // Re-reads the view and returns to the same ordinal row; the grids do not paint
    // in between.
    void RefreshCatalogue();

    // The operations of playback and downloads.
    void PlayCurrentFile() override;
    void StopPlaying();
    void StartNextDownload(const QString &fileId);

    // PlaybackView
    bool autoDownloadChecked() const override;
    void checkAutoDownload() override;
    void showPlaying(const QString &shownName) override;
    void showPlayStopped() override;
    void showFatalError(const QString &errorText) override;

    // DownloadView
    void showDownloadStarted(const QString &fileName, const QString &state) override;
    void showDownloadState(const QString &state) override;
    void showDownloadBytes(const QString &bytes) override;
    void showDownloadFinished() override;

    // The other windows, set by ClientApp after it creates them.
    void setStatusPopup(TRightBtmMsgDlgFrm *popup);
    void setAboutWindow(TCopyrightInfoFrm *about);
    // How far the running download is ("42%  120 KB/s"), or that it will be retried,
    // as shown after its name in the tray tool tip and passed on
    // (downloadProgressChanged); empty when no download runs.
    QString downloadProgress() const;

    // Fits the window into `workArea` (logical pixels): the design size where it fits,
    // else a shorter list, so that nothing of the window is off the screen.
    void fitToWorkArea(const QRect &workArea);

    // Stand-ins for tests: the clock of the close command, how programs start, how
    // the application ends, how a folder opens in the file browser.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    std::function<void(const QString &)> startProgram;
    std::function<void()> quitApplication;
    std::function<void(const QUrl &)> openUrl;

    // The window's parts: the catalogue list and the tray icon.
    CatalogueGrids &grids() const { return *m_grids; }
    MainFrmTray &tray() const { return *m_tray; }

    // The controls a user works with, and what the labels say.
    skin::PictureToolBar *toolBar() const { return seToolBarEx1; }
    QLineEdit *searchEdit() const { return EdtFind; }
    skin::PictureButton *searchButton() const { return sePngXButton1; }
    skin::CheckPictureButton *autoDownloadButton() const { return seBtnAutoDownload; }
    QString playLabelText() const;
    // "Download-" + the name of the running download, while the label shows.
    QString downloadLabelText() const;
    bool downloadLabelShown() const;
    // The 500 ms NextFileTimer; it runs only while automatic download is on.
    bool nextFileTimerRunning() const;

signals:
    // A download began (the song window stops naming a song that no longer plays).
    void downloadBegan();
    void downloadProgressChanged(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTitleAndToolbar();
    void buildBottomRows();
    void connectParts();
    void setUpKeyboardAndNames();
    void bringSongWindowForward();
    void checkShownFromTray();
    // The status popup, once set; null when it went.
    TRightBtmMsgDlgFrm *statusPopup() const;

    ClientContext &m_context;
    catalogue::TTxDataModule &m_data;
    MainFrmPlayback &m_playback;
    MainFrmDownloads &m_downloads;

    // Components, named after the window's design.
    skin::SkinPanel *sePanel1;
    skin::PictureButton *BtnClose;
    skin::PictureButton *BtnMinSize;
    skin::PictureButton *BtnLogo;
    skin::GlowLabel *LogoStr;
    skin::PictureToolBar *seToolBarEx1;
    skin::SkinPanel *sePanel3;
    skin::GlowLabel *seXLbl_PlayFileName;
    CatalogueGrids *m_grids; // wwDBGrid1, wwDBGrid2, wwDBGrid3
    skin::SkinPanel *sePanel2;
    skin::PictureButton *sePngXButton1;
    QLineEdit *EdtFind;
    skin::PictureButton *seBtnOpenFolder;
    skin::SkinPanel *sePanel4;
    skin::GlowLabel *DownFileLbl;
    skin::CheckPictureButton *seBtnAutoDownload;
    MainFrmTray *m_tray; // CoolTrayIcon1, IconPm, N1, N2
    QTimer *NextFileTimer;

    TCopyrightInfoFrm *m_about = nullptr;
    bool m_tornDown = false;
    int m_showRetries = 0;
    QObject *m_watchedWindow = nullptr; // the native window whose clicks are seen while disabled
};

} // namespace tunelix::client
