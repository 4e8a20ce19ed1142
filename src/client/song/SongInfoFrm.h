#pragma once

#include "skin/DlgPopupFrm.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class QFileDialog;

namespace tunelix::catalogue {
class TTxDataModule;
}
namespace tunelix::skin {
class GlowLabel;
class PictureButton;
class SkinPanel;
} // namespace tunelix::skin

namespace tunelix::client {

struct ClientContext;
class PlayControl;
class SeekSlider;

// The song info window: the playing file's name, the elapsed time, a seek slider,
// pause, resume, previous and next, save to, and a banner that opens the shop page.
// It is shown over the main window by the grid's double-click (which disables the main
// window); closing it in any way (its close button, the window manager, Esc) enables
// the main window again. Closing it does not stop playing. It listens to `control` for the file that began.
// GUI thread only.
class TSongInfoFrm : public skin::TDlgPopupFrm
{
    Q_OBJECT
public:
    TSongInfoFrm(ProgramFolder folder, ClientContext &context, catalogue::TTxDataModule &data, PlayControl &control,
        QWidget *mainWindow, QWidget *parent = nullptr);
    ~TSongInfoFrm() override;

    // The address the banner opens.
    static QString shopPageUrl();

    // Sets up the slider and reads its skin picture; throws when the picture cannot be
    // read (the window then works without it). Run once after construction.
    void FormCreate();
    // The inherited show handler first, then over the main window's middle.
    void FormShow() override;
    // Any close: Timer1 off, Lbl_Filename reset, the main window enabled again, the
    // catalogue refreshed.
    void FormClose();
    // The main window's double-click: shown in front, the window the user works with
    // now, with Timer1 on.
    void showInFront();

    void Timer1Timer();
    // A press at `x` pixels on the slider: seeks to the position under it.
    void USSliderEx1MouseDown(int x);
    // The slider was let go at `position` (a click or the end of a drag): seeks there.
    void USSliderEx1PositionPicked(int position);
    void sePngXButton1Click(); // pause
    void sePngXButton2Click(); // resume
    void sePngXButton3Click(); // previous row
    void sePngXButton4Click(); // next row
    void BtnCloseClick();
    void seImage1Click();
    void seBtnOpenFolderClick();

    // A file began: its shown name, and its length for the slider's range.
    void songStarted(const QString &shownName, std::uint32_t lengthMs);
    // A download began: while nothing plays, the name label stops naming the song
    // that played before and shows " DownLoading..." again.
    void downloadBegan();
    // How far the download is, or that it will be retried: shown after " DownLoading..."
    // while the name label shows that text (never over a playing song's name).
    void setDownloadState(const QString &text);

    // The "Save to" dialog, made when Save is clicked (never at start: listing a folder
    // costs time, and a folder whose files block would hang the start): in the user's
    // music folder (else the home folder), proposing `proposedName`.
    std::unique_ptr<QFileDialog> makeSaveDialog(const QString &proposedName);

    // Stand-ins for tests: the save dialog's answer for the proposed name (empty:
    // cancelled) and the shell's "open" of a web address.
    std::function<QString(const QString &proposedName)> askSavePath;
    std::function<void(const QString &url)> openUrl;

    skin::PictureButton *BtnClose;
    skin::PictureButton *seImage1;
    skin::SkinPanel *sePanel3;
    skin::GlowLabel *Lbl_Filename;
    skin::GlowLabel *Label1;
    SeekSlider *USSliderEx1;
    skin::PictureButton *sePngXButton1;
    skin::PictureButton *sePngXButton2;
    skin::PictureButton *sePngXButton3;
    skin::PictureButton *sePngXButton4;
    skin::PictureButton *seBtnOpenFolder;
    QTimer Timer1;

signals:
    // Closed: the main window's RefreshCatalogue (its rows may have changed meanwhile).
    void catalogueRefreshWanted();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutContent();
    QString runSaveDialog(const QString &proposedName);

    ClientContext &m_context;
    catalogue::TTxDataModule &m_data;
    PlayControl &m_control;
    QWidget *m_mainWindow;
    void showDownloading();

    std::uint32_t m_lengthMs = 0;
    bool m_timerResting = false; // Timer1 stopped while the window system hides the window
    bool m_showsSong = false; // Lbl_Filename names a song, not " DownLoading..."
    QString m_downloadState;
};

} // namespace tunelix::client
