#include "client/MainFrm.h"

#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "client/CatalogueGrids.h"
#include "client/ClientContext.h"
#include "client/CopyrightInfoFrm.h"
#include "client/MainFrmLook.h"
#include "client/MainFrmTray.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "platform/DailyUpdaterStart.h"
#include "platform/Logging.h"
#include "skin/Artwork.h"
#include "skin/CheckPictureButton.h"
#include "skin/ErrorBox.h"
#include "skin/FixedRowGrid.h"
#include "skin/GlowLabel.h"
#include "skin/PictureButton.h"
#include "skin/PictureToolBar.h"
#include "skin/SkinPanel.h"
#include "skin/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace tunelix::client {

namespace {

using look::kInk;
using look::kListColour;
using look::kRowHeight;
using look::kSearchColour;
using skin::artwork;

// The design's window and the rows below the list.
constexpr int kDesignWidth = 345;
constexpr int kDesignHeight = 533;
constexpr int kGridHeight = 340;
constexpr int kSearchTop = 475;
constexpr int kDownloadTop = 495;
// The list keeps at least three rows.
constexpr int kMinHeight = kDesignHeight - kGridHeight + 3 * kRowHeight;
// After a show from the tray: when to look whether the window is on the screen, and how
// many times to show it again if it is not.
constexpr int kShowCheckMs = 400;
constexpr int kShowRetries = 5;

skin::SkinPanel *plainPanel(QWidget *parent, const QRect &geometry, const QColor &colour)
{
    auto *panel = new skin::SkinPanel(parent);
    panel->setGeometry(geometry);
    panel->setPlainColour(colour);
    panel->setFormDrag(false);
    return panel;
}

skin::PictureButton *pictureButton(
    QWidget *parent, const QRect &geometry, const QString &normal, const QString &hot, const QString &pressed)
{
    auto *button = new skin::PictureButton(parent);
    button->setFaces(artwork(normal), artwork(hot), artwork(pressed));
    button->setGeometry(geometry);
    return button;
}

} // namespace

TmainFrm::TmainFrm(ClientContext &context, catalogue::TTxDataModule &data, MainFrmPlayback &playback,
    MainFrmDownloads &downloads, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
    , m_context(context)
    , m_data(data)
    , m_playback(playback)
    , m_downloads(downloads)
{
    setWindowTitle(tr("Tunelix-Mobri"));
    setWindowIcon(skin::programIcon());
    setFixedSize(kDesignWidth, kDesignHeight);
    setFont(skin::uiFont(11));

    sePanel1 = new skin::SkinPanel(this);
    sePanel1->setGeometry(rect());
    sePanel1->setPicture(artwork(QStringLiteral("mainBg")));
    sePanel1->setDrawType(skin::SkinPanel::DrawType::Stretch);
    sePanel1->setPlainColour(QColor(186, 212, 242));
    sePanel1->setFormDrag(true);

    buildTitleAndToolbar();
    m_grids = new CatalogueGrids(m_data, sePanel1, kGridHeight, this);
    buildBottomRows();
    m_tray = new MainFrmTray(*this);
    connectParts();
    setUpKeyboardAndNames();

    NextFileTimer = new QTimer(this);
    NextFileTimer->setInterval(500);
    connect(NextFileTimer, &QTimer::timeout, this, [this] {
        // A timer handler drops its errors.
        try {
            m_downloads.NextFileTimerTimer();
        } catch (...) {
            logDroppedError(lcShell(), "NextFileTimerTimer");
        }
    });
    // It has work only while automatic download is on (its handler does nothing
    // otherwise), so it runs only then: a client at rest does not wake every 500 ms.
    // AutoDownloadActExecute switches it on and off with the button.

    // The list takes the keyboard first (the arrow keys move the row). With the search
    // edit first, its blinking caret would wake the client twice a second at rest.
    m_grids->list()->setFocus();

    startProgram = startDetachedProgram;
    quitApplication = [] { QCoreApplication::quit(); };
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

TmainFrm::~TmainFrm()
{
    // The engine's threads and the player must not outlive the window they report to.
    FormClose();
}

void TmainFrm::buildTitleAndToolbar()
{
    BtnClose = pictureButton(sePanel1, { 307, 1, 37, 17 }, QStringLiteral("btnClose-normal"),
        QStringLiteral("btnClose-hot"), QStringLiteral("btnClose-pressed"));
    connect(BtnClose, &skin::PictureButton::clicked, this, [this] { CloseActExecute(); });

    BtnMinSize = pictureButton(sePanel1, { 282, 1, 25, 17 }, QStringLiteral("btnMin-normal"),
        QStringLiteral("btnMin-hot"), QStringLiteral("btnMin-pressed"));
    connect(BtnMinSize, &skin::PictureButton::clicked, this,
        [this] { skin::runHandler(this, [this] { BtnMinSizeClick(BtnMinSize); }); });

    BtnLogo = pictureButton(sePanel1, { 5, 3, 18, 18 }, QStringLiteral("btnLogo-normal"), QStringLiteral("btnLogo-hot"),
        QStringLiteral("btnLogo-pressed"));
    connect(BtnLogo, &skin::PictureButton::clicked, this,
        [this] { skin::runHandler(this, [this] { CopyrightInfoActExecute(BtnLogo); }); });

    LogoStr = new skin::GlowLabel(tr("Tunelix-Mobri"), sePanel1);
    LogoStr->setFont(skin::uiFont(13, true));
    LogoStr->setTextColour(palette().color(QPalette::HighlightedText));
    LogoStr->setGlowColour(QColor(0, 255, 255));
    LogoStr->setAutoSize(true);
    LogoStr->move(24, 3);

    seToolBarEx1 = new skin::PictureToolBar(sePanel1);
    seToolBarEx1->setGeometry(2, 32, 340, 81);
    seToolBarEx1->setBackground(artwork(QStringLiteral("toolbarBg")));
    seToolBarEx1->setItemSize({ 61, 60 });
    seToolBarEx1->setItemSpacing(20);
    seToolBarEx1->addItem({ artwork(QStringLiteral("tbStop")), artwork(QStringLiteral("tbStop-selected")),
        QColor(0, 255, 0), [this] { seToolBarEx1Items0Click(seToolBarEx1); } });
    seToolBarEx1->addItem({ artwork(QStringLiteral("tbPlay")), artwork(QStringLiteral("tbPlay-selected")),
        QColor(0, 255, 255), [this] { seToolBarEx1Items1Click(seToolBarEx1); } });
    seToolBarEx1->addItem(
        { artwork(QStringLiteral("tbPopular")), artwork(QStringLiteral("tbPopular")), QColor(0, 0, 255), {} });
    seToolBarEx1->addItem(
        { artwork(QStringLiteral("tbClassic")), artwork(QStringLiteral("tbClassic")), QColor(0, 128, 0), {} });
    seToolBarEx1->setSelectedIndex(0);
    seToolBarEx1->onChange = [this](int index) { seToolBarEx1Change(seToolBarEx1, index); };

    sePanel3 = plainPanel(sePanel1, { 2, 113, 340, 22 }, kListColour);
    seXLbl_PlayFileName = new skin::GlowLabel(tr("Play"), sePanel3);
    seXLbl_PlayFileName->setFont(skin::uiFont(13, true));
    seXLbl_PlayFileName->setTextColour(kInk);
    seXLbl_PlayFileName->setGlowColour(Qt::white);
    seXLbl_PlayFileName->setGeometry(0, 0, 340, 22);
}

void TmainFrm::buildBottomRows()
{
    sePanel2 = plainPanel(sePanel1, { 2, kSearchTop, 340, 20 }, kSearchColour);
    sePngXButton1 = pictureButton(sePanel2, { 0, -1, 45, 22 }, QStringLiteral("btnSearch-normal"),
        QStringLiteral("btnSearch-hot"), QStringLiteral("btnSearch-pressed"));
    connect(sePngXButton1, &skin::PictureButton::clicked, this,
        [this] { skin::runHandler(this, [this] { FindFileExecute(sePngXButton1); }); });

    EdtFind = new QLineEdit(sePanel2);
    EdtFind->setGeometry(45, 1, 244, 19);
    EdtFind->setFrame(false);
    EdtFind->setFont(skin::uiFont(13));
    EdtFind->setPlaceholderText(tr("输入铃声名称"));
    QPalette pal = EdtFind->palette();
    pal.setColor(QPalette::Base, kSearchColour);
    pal.setColor(QPalette::Text, kInk);
    EdtFind->setPalette(pal);

    seBtnOpenFolder = pictureButton(sePanel2, { 340 - 22, 0, 22, 20 }, QStringLiteral("btnFolder"),
        QStringLiteral("btnFolder-hot"), QStringLiteral("btnFolder-hot"));
    connect(seBtnOpenFolder, &skin::PictureButton::clicked, this,
        [this] { skin::runHandler(this, [this] { OpenFolderExecute(seBtnOpenFolder); }); });

    sePanel4 = plainPanel(sePanel1, { 2, kDownloadTop, 340, 20 }, kListColour);
    DownFileLbl = new skin::GlowLabel(tr("DownLoad"), sePanel4);
    DownFileLbl->setFont(skin::uiFont(13, true));
    DownFileLbl->setTextColour(kInk);
    DownFileLbl->setGlowColour(Qt::white);
    DownFileLbl->setGeometry(0, 0, 340 - 22, 20);

    seBtnAutoDownload = new skin::CheckPictureButton(sePanel4);
    seBtnAutoDownload->setGeometry(340 - 22, 0, 22, 20);
    seBtnAutoDownload->setPictures(artwork(QStringLiteral("btnAuto")), artwork(QStringLiteral("btnAuto-checked")));
    seBtnAutoDownload->onCheckChange = [this](bool) { AutoDownloadActExecute(seBtnAutoDownload); };
}

void TmainFrm::setUpKeyboardAndNames()
{
    // What a screen reader says for each control, and the tool tips of the buttons.
    const auto name = [](QWidget *control, const QString &text, bool tip) {
        control->setAccessibleName(text);
        if (tip)
            control->setToolTip(text);
    };
    name(BtnClose, tr("退出"), true);
    name(BtnMinSize, tr("最小化"), true);
    name(BtnLogo, tr("关于"), true);
    name(seToolBarEx1, tr("播放和列表"), false);
    const QString items[] = { tr("停止"), tr("播放"), tr("流行铃声"), tr("经典铃声") };
    for (int i = 0; i < seToolBarEx1->count(); ++i)
        seToolBarEx1->setItemName(i, items[i]);
    name(m_grids->list(), tr("铃声列表"), false);
    name(m_grids->newMarks(), tr("新铃声标记"), false);
    name(m_grids->downloadMarks(), tr("下载标记"), false);
    name(sePngXButton1, tr("搜索"), true);
    name(EdtFind, tr("输入铃声名称"), false);
    name(seBtnOpenFolder, tr("打开文件夹"), true);
    name(seBtnAutoDownload, tr("自动下载"), true);
    seXLbl_PlayFileName->setAccessibleDescription(tr("播放"));
    DownFileLbl->setAccessibleDescription(tr("下载"));

    // Tab: the toolbar's items, the list, search, the folder and automatic download, then
    // the title band's buttons. The two marker grids follow the list and take no keys.
    for (skin::FixedRowGrid *grid : m_grids->grids()) {
        grid->setFocusPolicy(grid == m_grids->list() ? Qt::StrongFocus : Qt::NoFocus);
        grid->setTabKeyNavigation(false); // Tab leaves the list
    }
    QList<QWidget *> order;
    for (int i = 0; i < seToolBarEx1->count(); ++i)
        order << seToolBarEx1->itemWidget(i);
    order << m_grids->list() << EdtFind << sePngXButton1 << seBtnOpenFolder << seBtnAutoDownload << BtnLogo
          << BtnMinSize << BtnClose;
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);

    // The keys people expect: Enter plays the selected row, Space pauses and resumes,
    // Home and End go to the first and last row (the list's keys, CatalogueGrids),
    // Ctrl+F goes to search and Enter in it searches.
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        EdtFind->setFocus(Qt::ShortcutFocusReason);
        EdtFind->selectAll();
    });
    connect(EdtFind, &QLineEdit::returnPressed, this,
        [this] { skin::runHandler(this, [this] { FindFileExecute(EdtFind); }); });
}

void TmainFrm::connectParts()
{
    connect(m_grids, &CatalogueGrids::rowActivated, this,
        [this](QObject *grid) { skin::runHandler(this, [this, grid] { wwDBGrid1DblClick(grid); }); });
    connect(m_grids, &CatalogueGrids::pauseOrResumeRequested, this,
        [this] { skin::runHandler(this, [this] { m_playback.pauseOrResume(); }); });
    connect(m_tray, &MainFrmTray::showWindowRequested, this,
        [this](QObject *sender) { skin::runHandler(this, [this, sender] { ShowFrmExecute(sender); }); });
    connect(m_tray, &MainFrmTray::closeRequested, this, [this] { CloseActExecute(); });
}

void TmainFrm::setStatusPopup(TRightBtmMsgDlgFrm *popup) { m_tray->setStatusPopup(popup); }

TRightBtmMsgDlgFrm *TmainFrm::statusPopup() const { return m_tray->statusPopup(); }

void TmainFrm::setAboutWindow(TCopyrightInfoFrm *about) { m_about = about; }

QString TmainFrm::downloadProgress() const { return m_tray->downloadProgress(); }

QString TmainFrm::playLabelText() const { return seXLbl_PlayFileName->text(); }

QString TmainFrm::downloadLabelText() const { return DownFileLbl->text(); }

bool TmainFrm::downloadLabelShown() const { return !DownFileLbl->isHidden(); }

bool TmainFrm::nextFileTimerRunning() const { return NextFileTimer->isActive(); }

// ---- what playback and downloads show -------------------------------------------

bool TmainFrm::autoDownloadChecked() const { return seBtnAutoDownload->isChecked(); }

void TmainFrm::checkAutoDownload() { seBtnAutoDownload->setChecked(true); }

void TmainFrm::showPlaying(const QString &shownName)
{
    seXLbl_PlayFileName->setText(tr("Playing: ") + shownName);
    if (statusPopup())
        statusPopup()->setPlayFileName(shownName);
}

void TmainFrm::showPlayStopped()
{
    // Nothing plays: the label no longer names the last song.
    seXLbl_PlayFileName->setText(tr("Play"));
    if (statusPopup())
        statusPopup()->setPlayFileName(QString());
}

void TmainFrm::showFatalError(const QString &errorText)
{
    QMessageBox::critical(nullptr, tr("Fatal error"), errorText, QMessageBox::Ok);
}

void TmainFrm::showDownloadStarted(const QString &fileName, const QString &state)
{
    DownFileLbl->setText(tr("Download-") + fileName);
    DownFileLbl->setToolTip(QString());
    DownFileLbl->show();
    if (statusPopup())
        statusPopup()->setDownloadFileName(fileName);
    showDownloadState(state);
    emit downloadBegan();
}

void TmainFrm::showDownloadState(const QString &state)
{
    m_tray->setDownloadProgress(state);
    emit downloadProgressChanged(state);
    if (statusPopup())
        statusPopup()->setDownloadState(state);
}

void TmainFrm::showDownloadBytes(const QString &bytes)
{
    DownFileLbl->setToolTip(bytes);
    if (statusPopup())
        statusPopup()->lblDownLoadFileName->setToolTip(bytes);
}

void TmainFrm::showDownloadFinished()
{
    DownFileLbl->hide();
    DownFileLbl->setToolTip(QString());
    showDownloadState(QString());
    if (statusPopup()) {
        statusPopup()->setDownloadFileName(QString());
        statusPopup()->lblDownLoadFileName->setToolTip(QString());
    }
    // The file's rows are marked downloaded in the catalogue: the grids show it now, not
    // at the next refresh (a file fetched by the automatic walk has no song window whose
    // closing would refresh them). Last, so that a failed read leaves no name standing.
    RefreshCatalogue();
}

// ---- set-up and shutdown -------------------------------------------------------

void TmainFrm::FormCreate()
{
    QDir().mkdir(m_context.RingFolder); // one level; a failure is not reported

    // The player and its callback are created and registered here.
    if (!m_playback.createPlayer(*this))
        return; // the "Fatal error" box was shown; the set-up ends here

    m_context.PlayingNow = false;
    m_context.AutoDownloadOn = false;
    m_data.openView(catalogue::TTxDataModule::allRowsStatement());

    // The transfer engine: HttpThreadList, TheManagerThread and the checksum code.
    m_downloads.createTransferEngine(*this);
}

void TmainFrm::CloseActExecute()
{
    try {
        DailyUpdaterStart start { m_context.programFolder.settingsFile(), m_context.programFolder.updaterExecutable(),
            startProgram };
        start.run(today());
        quitApplication();
    } catch (...) {
        // The close command drops every error; the window stays open.
        logDroppedError(lcShell(), "the close command");
    }
}

void TmainFrm::FormClose()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_tray->closeStatusPopup();
    // Each step runs even when an earlier one fails: the process is ending.
    auto step = [](auto &&f) {
        try {
            f();
        } catch (...) {
            logDroppedError(lcShell(), "closing the main window");
        }
    };
    step([this] { m_downloads.StopTransfer(); });
    m_context.AutoDownloadOn = false;
    NextFileTimer->stop();
    step([this] { m_downloads.stopTransferEngine(); });
    step([this] { m_playback.freePlayer(); });
    m_tray->hide();
}

void TmainFrm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    quitApplication();
}

// ---- playback and downloads ----------------------------------------------------

void TmainFrm::PlayCurrentFile() { m_playback.PlayCurrentFile(); }

void TmainFrm::StopPlaying() { m_playback.StopPlaying(); }

void TmainFrm::StartNextDownload(const QString &fileId) { m_downloads.StartNextDownload(fileId); }

// ---- handlers ------------------------------------------------------------------

void TmainFrm::wwDBGrid1DblClick(QObject *)
{
    PlayCurrentFile();
    if (!m_context.PlayingNow) {
        // The file is missing: its download replaces any running one.
        m_downloads.releaseTransmitManager();
        if (const catalogue::ViewRow *row = m_data.qry1()->current())
            StartNextDownload(QString::number(row->fileId));
    }
    // Disabled until the song window's close button enables it again; without a
    // song window nothing could enable it, so it then stays enabled.
    if (m_playback.showSongInfo())
        setEnabled(false);
}

void TmainFrm::seToolBarEx1Items0Click(QObject *)
{
    if (seBtnAutoDownload->isChecked())
        seBtnAutoDownload->setChecked(false);
    StopPlaying();
}

void TmainFrm::seToolBarEx1Items1Click(QObject *) { wwDBGrid1DblClick(m_grids->list()); }

void TmainFrm::seToolBarEx1Change(QObject *, int index)
{
    switch (index) {
    case 0:
        StopPlaying();
        break;
    case 1:
        wwDBGrid1DblClick(m_grids->list());
        break;
    case 2:
        m_data.openView(catalogue::TTxDataModule::newRowsStatement());
        break;
    case 3:
        m_data.openView(catalogue::TTxDataModule::allRowsStatement());
        break;
    default:
        break;
    }
}

void TmainFrm::FindFileExecute(QObject *)
{
    // The text is matched as written (quotes and wildcards included); it never
    // becomes part of a statement.
    const QString text = EdtFind->text().trimmed();
    catalogue::CatalogueRecordSet *view = m_data.qry1();
    if (!text.isEmpty()) {
        view->setFilterText(text);
        view->setFiltered(true);
    } else {
        view->setFiltered(false);
    }
}

void TmainFrm::OpenFolderExecute(QObject *) { openUrl(QUrl::fromLocalFile(m_context.RingFolder)); }

void TmainFrm::AutoDownloadActExecute(QObject *)
{
    // Switching on plays the current row when nothing plays (a missing file checks the
    // button again, a nested run of this handler; the state is copied only after it).
    // Switching off only switches off: it neither plays nor lets that nested run switch
    // automatic download on again.
    if (seBtnAutoDownload->isChecked() && !m_context.PlayingNow)
        PlayCurrentFile();
    const bool on = seBtnAutoDownload->isChecked();
    m_context.AutoDownloadOn = on;
    if (on)
        NextFileTimer->start();
    else
        NextFileTimer->stop();
}

void TmainFrm::fitToWorkArea(const QRect &workArea)
{
    // The design height where it fits; on a shorter work area (a small screen, or a large
    // scale factor) the list gives up rows so that the whole window, its search and
    // download rows included, stays on the screen. Above the list nothing moves.
    const int height = std::clamp(workArea.height(), kMinHeight, kDesignHeight);
    const int shrink = kDesignHeight - height;
    setFixedSize(kDesignWidth, height);
    sePanel1->setGeometry(rect());
    m_grids->setListHeight(kGridHeight - shrink);
    sePanel2->move(sePanel2->x(), kSearchTop - shrink);
    sePanel4->move(sePanel4->x(), kDownloadTop - shrink);
}

void TmainFrm::BtnMinSizeClick(QObject *) { showMinimized(); }

void TmainFrm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow() && !isEnabled())
            bringSongWindowForward();
        return;
    }
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Minimised, the window leaves the task bar; only the tray icon remains. Without a
    // tray the window stays an ordinary minimised window, so it can come back.
    if (isMinimized() && m_tray->iconShown())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
}

void TmainFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A disabled widget gets no mouse events, but its native window does.
    if (QWindow *window = windowHandle(); window && window != m_watchedWindow) {
        window->installEventFilter(this);
        m_watchedWindow = window;
    }
}

bool TmainFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::MouseButtonPress && !isEnabled())
        bringSongWindowForward();
    return QWidget::eventFilter(watched, event);
}

void TmainFrm::bringSongWindowForward()
{
    // Disabled while the song window is open: a click on this window must not leave
    // the user before a dead window, so the window they have to use comes forward.
    QTimer::singleShot(0, this, [this] {
        if (!isEnabled())
            skin::bringOwnedWindowsForward(*this);
    });
}

void TmainFrm::ShowFrmExecute(QObject *)
{
    m_tray->closeStatusPopup();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    m_showRetries = kShowRetries;
    QTimer::singleShot(kShowCheckMs, this, &TmainFrm::checkShownFromTray);
}

void TmainFrm::checkShownFromTray()
{
    // Shown again from the tray just after it went there, the window can meet the window
    // manager still busy with its hiding: a late report of the old minimised state hides
    // it again, or the manager leaves the new map unanswered, and the user sees nothing.
    // For a little while the window is shown again until it is really on the screen.
    if (m_showRetries <= 0 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QWindow *window = windowHandle();
    if (isVisible() && !isMinimized() && window && window->isExposed())
        return;
    --m_showRetries;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    QTimer::singleShot(kShowCheckMs, this, &TmainFrm::checkShownFromTray);
}

void TmainFrm::CopyrightInfoActExecute(QObject *)
{
    if (!m_about)
        return;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void TmainFrm::RefreshCatalogue() { m_grids->refresh(); }

} // namespace tunelix::client
