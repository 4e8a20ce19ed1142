#include "client/MainFrm.h"

#include "catalogue/CatalogueChangeWatch.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/CatalogueRecordSet.h"
#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/CopyrightInfoFrm.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "platform/DailyUpdaterStart.h"
#include "platform/Logging.h"
#include "skin/Artwork.h"
#include "skin/CheckPictureButton.h"
#include "skin/ErrorBox.h"
#include "skin/FixedRowGrid.h"
#include "skin/GlowLabel.h"
#include "skin/PictureButton.h"
#include "skin/PictureColumnDelegate.h"
#include "skin/PictureToolBar.h"
#include "skin/SkinPanel.h"
#include "skin/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace tunelix::client {

namespace {

using catalogue::CatalogueModel;
using skin::artwork;

const QColor kListColour(222, 235, 250);
const QColor kSearchColour(240, 251, 255);
const QColor kInk(27, 42, 65);
constexpr int kRowHeight = 18;
// The design's window and the rows below the list.
constexpr int kDesignWidth = 345;
constexpr int kDesignHeight = 533;
constexpr int kGridHeight = 340;
constexpr int kSearchTop = 475;
constexpr int kDownloadTop = 495;
// The list keeps at least three rows.
constexpr int kMinHeight = kDesignHeight - kGridHeight + 3 * kRowHeight;
// How long the status popup stays open after a click on the tray icon.
constexpr int kStatusPopupMs = 5000;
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
    buildGrids();
    buildBottomRows();
    buildTray();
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

    // Rows the updater merges while the window is open show when it commits them, as
    // after a refresh (RefreshCatalogue keeps the ordinal row and the search). Like a
    // timer's handler, it drops its errors.
    m_catalogueWatch = new catalogue::CatalogueChangeWatch(m_data, this);
    connect(m_catalogueWatch, &catalogue::CatalogueChangeWatch::catalogueChanged, this, [this] {
        try {
            RefreshCatalogue();
        } catch (...) {
            logDroppedError(lcShell(), "the refresh after a change of the catalogue");
        }
    });

    // A download's rows marked late (the updater held the file when it ended) show now.
    connect(&m_data, &catalogue::TTxDataModule::rowsMarked, this, [this] {
        try {
            RefreshCatalogue();
        } catch (...) {
            logDroppedError(lcShell(), "the refresh after rows were marked downloaded");
        }
    });

    // The list takes the keyboard first (the arrow keys move the row). With the search
    // edit first, its blinking caret would wake the client twice a second at rest.
    wwDBGrid1->setFocus();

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

void TmainFrm::buildGrids()
{
    m_model = new CatalogueModel(m_data.qry1(), this);
    m_delegate = new skin::PictureColumnDelegate(CatalogueModel::PictureRole, this);
    m_delegate->setTextColour(kInk);
    m_delegate->setPictureList(CatalogueModel::StarLvColumn,
        { artwork(QStringLiteral("stars1")), artwork(QStringLiteral("stars2")), artwork(QStringLiteral("stars3")),
            artwork(QStringLiteral("stars4")), artwork(QStringLiteral("newBadge")) }); // ImageList1
    m_delegate->setPictureList(CatalogueModel::FileStateColumn,
        { artwork(QStringLiteral("stateFetch")), artwork(QStringLiteral("statePlay")) }); // ImageList_FileState
    m_delegate->setPictureList(CatalogueModel::IsNewColumn,
        { artwork(QStringLiteral("newStar")), artwork(QStringLiteral("newBadge")) }); // ImageList_isnew

    auto makeGrid = [this](const QRect &geometry, std::initializer_list<int> columns) {
        // Rows of one height and nothing kept per row: a catalogue of any size lays out
        // in no time and the grids line up.
        auto *grid = new skin::FixedRowGrid(sePanel1);
        grid->setGeometry(geometry);
        grid->setModel(m_model);
        grid->setItemDelegate(m_delegate);
        grid->setFrameShape(QFrame::NoFrame);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setFocusPolicy(Qt::ClickFocus);
        // The design's row height, or the least a table's row header allowed with the
        // window's font (20 px with the skin's fonts), which the grids have always had.
        grid->setRowHeight(std::max(kRowHeight, grid->minimumRowHeight()));
        grid->setFont(skin::uiFont(13));
        QPalette pal = grid->palette();
        pal.setColor(QPalette::Base, kListColour);
        pal.setColor(QPalette::Window, kListColour);
        pal.setColor(QPalette::Text, kInk);
        grid->setPalette(pal);
        for (int c = 0; c < CatalogueModel::ColumnCount; ++c)
            grid->setColumnHidden(c, std::find(columns.begin(), columns.end(), c) == columns.end());
        return grid;
    };
    wwDBGrid2 = makeGrid({ 2, 135, 40, kGridHeight }, { CatalogueModel::IsNewColumn });
    wwDBGrid3 = makeGrid({ 42, 135, 15, kGridHeight }, { CatalogueModel::FileStateColumn });
    wwDBGrid1 = makeGrid({ 56, 135, 286, kGridHeight },
        { CatalogueModel::FileNameColumn, CatalogueModel::SongLengthColumn, CatalogueModel::StarLvColumn });
    wwDBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    wwDBGrid2->setColumnStretched(CatalogueModel::IsNewColumn, true);
    wwDBGrid3->setColumnStretched(CatalogueModel::FileStateColumn, true);
    wwDBGrid1->setColumnStretched(CatalogueModel::FileNameColumn, true);
    wwDBGrid1->setColumnWidth(CatalogueModel::SongLengthColumn, 42);
    wwDBGrid1->setColumnWidth(CatalogueModel::StarLvColumn, 56);

    // One selection model: one current row for the three grids.
    m_selection = wwDBGrid1->selectionModel();
    for (skin::FixedRowGrid *grid : { wwDBGrid2, wwDBGrid3 }) {
        QItemSelectionModel *own = grid->selectionModel();
        grid->setSelectionModel(m_selection);
        delete own;
    }
    // The three grids scroll together.
    const QList<skin::FixedRowGrid *> grids { wwDBGrid2, wwDBGrid3, wwDBGrid1 };
    for (skin::FixedRowGrid *from : grids) {
        for (skin::FixedRowGrid *to : grids) {
            if (from != to)
                connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
                    &QScrollBar::setValue);
        }
        connect(from, &skin::FixedRowGrid::doubleClicked, this,
            [this, from] { skin::runHandler(this, [this, from] { wwDBGrid1DblClick(from); }); });
    }

    // The grids' current row and the view's current row follow each other.
    connect(m_selection, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (m_syncingRow || !current.isValid())
            return;
        m_syncingRow = true;
        m_data.qry1()->setCurrentIndex(current.row());
        m_syncingRow = false;
    });
    connect(m_data.qry1(), &catalogue::CatalogueRecordSet::currentChanged, this, &TmainFrm::showCurrentRowInGrids);
    showCurrentRowInGrids(m_data.qry1()->currentIndex());
}

void TmainFrm::showCurrentRowInGrids(int index)
{
    if (m_syncingRow)
        return;
    m_syncingRow = true;
    if (index < 0 || index >= m_model->rowCount()) {
        m_selection->clear();
    } else {
        const QModelIndex cell = m_model->index(index, CatalogueModel::FileNameColumn);
        m_selection->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        wwDBGrid1->scrollTo(cell);
    }
    m_syncingRow = false;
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
    name(wwDBGrid1, tr("铃声列表"), false);
    name(wwDBGrid2, tr("新铃声标记"), false);
    name(wwDBGrid3, tr("下载标记"), false);
    name(sePngXButton1, tr("搜索"), true);
    name(EdtFind, tr("输入铃声名称"), false);
    name(seBtnOpenFolder, tr("打开文件夹"), true);
    name(seBtnAutoDownload, tr("自动下载"), true);
    seXLbl_PlayFileName->setAccessibleDescription(tr("播放"));
    DownFileLbl->setAccessibleDescription(tr("下载"));

    // Tab: the toolbar's items, the list, search, the folder and automatic download, then
    // the title band's buttons. The two marker grids follow the list and take no keys.
    for (skin::FixedRowGrid *grid : { wwDBGrid2, wwDBGrid3 })
        grid->setFocusPolicy(Qt::NoFocus);
    wwDBGrid1->setFocusPolicy(Qt::StrongFocus);
    for (skin::FixedRowGrid *grid : { wwDBGrid1, wwDBGrid2, wwDBGrid3 })
        grid->setTabKeyNavigation(false); // Tab leaves the list
    QList<QWidget *> order;
    for (int i = 0; i < seToolBarEx1->count(); ++i)
        order << seToolBarEx1->itemWidget(i);
    order << wwDBGrid1 << EdtFind << sePngXButton1 << seBtnOpenFolder << seBtnAutoDownload << BtnLogo << BtnMinSize
          << BtnClose;
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);

    // The keys people expect: Enter plays the selected row, Space pauses and resumes,
    // Home and End go to the first and last row, Ctrl+F goes to search and Enter in it
    // searches.
    wwDBGrid1->installEventFilter(this);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        EdtFind->setFocus(Qt::ShortcutFocusReason);
        EdtFind->selectAll();
    });
    connect(EdtFind, &QLineEdit::returnPressed, this,
        [this] { skin::runHandler(this, [this] { FindFileExecute(EdtFind); }); });
}

bool TmainFrm::listKey(QKeyEvent *event)
{
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    catalogue::CatalogueRecordSet *view = m_data.qry1();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        skin::runHandler(this, [this] { wwDBGrid1DblClick(wwDBGrid1); });
        return true;
    case Qt::Key_Space:
        skin::runHandler(this, [this] { m_playback.pauseOrResume(); });
        return true;
    case Qt::Key_Home:
        if (view->recordCount() > 0)
            view->setCurrentIndex(0);
        return true;
    case Qt::Key_End:
        if (view->recordCount() > 0)
            view->setCurrentIndex(view->recordCount() - 1);
        return true;
    default:
        return false;
    }
}

void TmainFrm::buildTray()
{
    IconPm = new QMenu(this);
    N1 = IconPm->addAction(tr("窗口"));
    N2 = IconPm->addAction(tr("退出"));
    connect(N1, &QAction::triggered, this, [this] { skin::runHandler(this, [this] { ShowFrmExecute(N1); }); });
    connect(N2, &QAction::triggered, this, [this] { CloseActExecute(); });

    QIcon icon;
    for (const char *name : { "tray16", "tray32", "tray64" })
        icon.addPixmap(artwork(QLatin1String(name)));
    CoolTrayIcon1 = new QSystemTrayIcon(icon, this);
    CoolTrayIcon1->setContextMenu(IconPm);
    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        skin::runHandler(this, [&] {
            if (reason == QSystemTrayIcon::DoubleClick)
                ShowFrmExecute(CoolTrayIcon1);
            else if (reason == QSystemTrayIcon::Trigger)
                CoolTrayIcon1Click(CoolTrayIcon1);
        });
    });
    m_popupTimer = new QTimer(this);
    m_popupTimer->setSingleShot(true);
    m_popupTimer->setInterval(kStatusPopupMs);
    connect(m_popupTimer, &QTimer::timeout, this, &TmainFrm::closeStatusPopup);
    updateTrayHint();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        CoolTrayIcon1->show();
}

void TmainFrm::setStatusPopup(TRightBtmMsgDlgFrm *popup)
{
    m_statusPopup = popup;
    if (popup)
        connect(popup, &TRightBtmMsgDlgFrm::statusChanged, this, &TmainFrm::updateTrayHint);
    updateTrayHint();
}

void TmainFrm::setAboutWindow(TCopyrightInfoFrm *about) { m_about = about; }

void TmainFrm::updateTrayHint()
{
    QString hint = windowTitle();
    if (m_statusPopup) {
        // "Stopped", a state (the toolbar's "停止" is a command).
        auto orStopped = [](const QString &text) { return text.isEmpty() ? tr("停止", "state") : text; };
        hint += QLatin1Char('\n') + tr("播放：") + orStopped(m_statusPopup->lblPlayFilename->text()) + QLatin1Char('\n')
            + tr("下载：") + orStopped(m_statusPopup->lblDownLoadFileName->text());
        if (!m_downloadProgress.isEmpty() && !m_statusPopup->lblDownLoadFileName->text().isEmpty())
            hint += QLatin1Char(' ') + m_downloadProgress;
    }
    CoolTrayIcon1->setToolTip(hint);
}

// ---- what playback and downloads show -------------------------------------------

bool TmainFrm::autoDownloadChecked() const { return seBtnAutoDownload->isChecked(); }

void TmainFrm::checkAutoDownload() { seBtnAutoDownload->setChecked(true); }

void TmainFrm::showPlaying(const QString &shownName)
{
    seXLbl_PlayFileName->setText(tr("Playing: ") + shownName);
    if (m_statusPopup)
        m_statusPopup->setPlayFileName(shownName);
}

void TmainFrm::showPlayStopped()
{
    // Nothing plays: the label no longer names the last song.
    seXLbl_PlayFileName->setText(tr("Play"));
    if (m_statusPopup)
        m_statusPopup->setPlayFileName(QString());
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
    if (m_statusPopup)
        m_statusPopup->setDownloadFileName(fileName);
    showDownloadState(state);
    emit downloadBegan();
}

void TmainFrm::showDownloadState(const QString &state)
{
    m_downloadProgress = state;
    updateTrayHint();
    emit downloadProgressChanged(state);
    if (m_statusPopup)
        m_statusPopup->setDownloadState(state);
}

void TmainFrm::showDownloadBytes(const QString &bytes)
{
    DownFileLbl->setToolTip(bytes);
    if (m_statusPopup)
        m_statusPopup->lblDownLoadFileName->setToolTip(bytes);
}

void TmainFrm::showDownloadFinished()
{
    // The file's rows are marked downloaded in the catalogue: the grids show it now, not
    // at the next refresh (a file fetched by the automatic walk has no song window whose
    // closing would refresh them).
    RefreshCatalogue();
    DownFileLbl->hide();
    DownFileLbl->setToolTip(QString());
    showDownloadState(QString());
    if (m_statusPopup) {
        m_statusPopup->setDownloadFileName(QString());
        m_statusPopup->lblDownLoadFileName->setToolTip(QString());
    }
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
    closeStatusPopup();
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
    CoolTrayIcon1->hide();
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

void TmainFrm::seToolBarEx1Items1Click(QObject *) { wwDBGrid1DblClick(wwDBGrid1); }

void TmainFrm::seToolBarEx1Change(QObject *, int index)
{
    switch (index) {
    case 0:
        StopPlaying();
        break;
    case 1:
        wwDBGrid1DblClick(wwDBGrid1);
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
    for (skin::FixedRowGrid *grid : { wwDBGrid2, wwDBGrid3, wwDBGrid1 })
        grid->resize(grid->width(), kGridHeight - shrink);
    sePanel2->move(sePanel2->x(), kSearchTop - shrink);
    sePanel4->move(sePanel4->x(), kDownloadTop - shrink);
}

void TmainFrm::BtnMinSizeClick(QObject *) { showMinimized(); }

bool TmainFrm::isMinimisedToTray() const { return isMinimized() || !isVisible(); }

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
    if (isMinimized() && CoolTrayIcon1->isVisible())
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
    if (watched == wwDBGrid1 && event->type() == QEvent::KeyPress && listKey(static_cast<QKeyEvent *>(event)))
        return true;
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
    closeStatusPopup();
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

void TmainFrm::CoolTrayIcon1Click(QObject *)
{
    if (!m_statusPopup)
        return;
    if (m_statusPopup->isVisible()) {
        closeStatusPopup();
        return;
    }
    if (!isMinimisedToTray())
        return;
    m_statusPopup->show();
    m_popupTimer->start();
}

void TmainFrm::closeStatusPopup()
{
    m_popupTimer->stop();
    if (m_statusPopup && m_statusPopup->isVisible())
        m_statusPopup->close();
}

void TmainFrm::CopyrightInfoActExecute(QObject *)
{
    if (!m_about)
        return;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void TmainFrm::RefreshCatalogue()
{
    const QList<skin::FixedRowGrid *> grids { wwDBGrid2, wwDBGrid3, wwDBGrid1 };
    for (skin::FixedRowGrid *grid : grids)
        grid->setUpdatesEnabled(false);
    struct ResumePainting
    {
        const QList<skin::FixedRowGrid *> &grids;
        ~ResumePainting()
        {
            for (skin::FixedRowGrid *grid : grids) {
                grid->setUpdatesEnabled(true);
                grid->viewport()->update();
            }
        }
    } resume { grids };
    m_data.refreshKeepingPosition();
}

} // namespace tunelix::client
