#include "kelvox/UpdateFrm.h"

#include "platform/Logging.h"
#include "skin/ErrorBox.h"

#include <QCloseEvent>
#include <QDir>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <climits>
#include <cstdio>

namespace tunelix::kelvox {

namespace {

constexpr int kClientWidth = 215;
constexpr int kClientHeight = 93; // the frame's centre area is 213 x 58

// The updater's own tray icon: a small blue badge with a white arrow pointing down.
QIcon trayIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x6f, 0xd9));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setBrush(Qt::white);
    const QPointF arrow[] = { { 9, 14 }, { 23, 14 }, { 16, 25 } };
    p.drawPolygon(arrow, 3);
    p.drawRect(QRectF(13, 6, 6, 9));
    return QIcon(pixmap);
}

// How far a count must be shifted right to fit the bar's int range.
int barShift(qint64 count)
{
    int shift = 0;
    while ((count >> shift) > INT_MAX)
        ++shift;
    return shift;
}

} // namespace

TUpdateFrm::TUpdateFrm(ProgramFolder folder, QWidget *parent)
    : skin::TDlgPopupFrm(folder, parent)
    , m_folder(std::move(folder))
    , m_errorBox([](QWidget *owner, const QString &message) { skin::showErrorBox(owner, message); })
{
    // A tool window has no task-bar button; the tray icon stands for the program.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("Kelvox"));
    setClientSize(kClientWidth, kClientHeight);

    QWidget *centre = CenterMiddle;

    // The design's 13-pixel lines cut the descenders of this font: 16 high, the first
    // line 2 pixels higher so that it ends where the bar begins.
    Lbl_Note = new QLabel(QStringLiteral("Lbl_Note"), centre);
    Lbl_Note->move(4, 4);
    Lbl_Note->resize(205, 16);
    Up_ProgressBar = new QProgressBar(centre);
    Up_ProgressBar->setGeometry(4, 20, 205, 17);
    Up_ProgressBar->setTextVisible(false);
    Up_ProgressBar->setRange(0, 100);
    Up_ProgressBar->setValue(0);
    Lbl_Speed = new QLabel(QStringLiteral("Lbl_Speed"), centre);
    Lbl_Speed->move(4, 40);
    Lbl_Speed->resize(205, 16);
    Lbl_Merge = new QLabel(centre);
    // Right-aligned, so its left edge shows only for a longer (English) text.
    Lbl_Merge->setGeometry(69, 4, 140, 16);
    Lbl_Merge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    CoolTrayIcon1 = new QSystemTrayIcon(trayIcon(), this);
    setWindowIcon(CoolTrayIcon1->icon());

    FormCreate();
}

TUpdateFrm::~TUpdateFrm() = default;

void TUpdateFrm::FormCreate()
{
    // One level only; when it cannot be made, the fetch of a daily file fails later.
    QDir().mkdir(m_folder.dailyFolder());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        CoolTrayIcon1->show();
}

void TUpdateFrm::showEvent(QShowEvent *event)
{
    if (!m_activated) {
        m_activated = true;
        // Once, when the window first comes up (offscreen platforms never activate it).
        // Queued before the frame loads its pictures, so that a box about a missing
        // picture does not hold the update back.
        QTimer::singleShot(0, this, &TUpdateFrm::FormActivate);
    }
    skin::TDlgPopupFrm::showEvent(event); // pictures, then the bottom-right place
}

void TUpdateFrm::FormActivate()
{
    if (m_closed)
        return;
    // The task-bar button is already gone: the window is a tool window.
    m_session = std::make_unique<update::UpdateSession>(m_folder, FManifestUrl, m_fetchSettings, m_builtinKey);
    m_session->setCodePage(m_codePage);
    connect(m_session.get(), &update::UpdateSession::note, Lbl_Note, &QLabel::setText);
    connect(m_session.get(), &update::UpdateSession::fetchStarted, this, &TUpdateFrm::fetchStarted);
    connect(m_session.get(), &update::UpdateSession::fetchProgress, this, &TUpdateFrm::Kelvox_HttpCliDocData);
    connect(m_session.get(), &update::UpdateSession::mergeProgress, this, &TUpdateFrm::showMergeProgress);
    connect(m_session.get(), &update::UpdateSession::finished, this, &TUpdateFrm::sessionFinished);
    m_session->start();
}

namespace {

// What a user is told when an update is refused, in the program's language. The
// technical reason follows for whoever reports it.
QString refusalText(update::UpdateOutcome outcome, const QString &reason)
{
    const QString plain = outcome == update::UpdateOutcome::Refused
        ? TUpdateFrm::tr("更新已被拒绝：收到的更新清单没有通过安全检查（签名不对、版本比已安装的旧，或已过期）。"
                         "可能有人冒充了更新服务器，也可能是发布出了差错。程序没有做任何改动。")
        : TUpdateFrm::tr("更新已被拒绝：有文件与发布者签名的内容不符，这些文件没有安装，原来的文件保持不变。"
                         "可能有人篡改了下载，也可能是发布出了差错。");
    return plain + QStringLiteral("\n\n") + reason;
}

} // namespace

void TUpdateFrm::sessionFinished(update::UpdateOutcome outcome, const QString &message)
{
    using update::UpdateOutcome;
    if (outcome != UpdateOutcome::Done && outcome != UpdateOutcome::Cancelled)
        m_exitStatus = 1;
    if (m_headless && outcome != UpdateOutcome::Done && outcome != UpdateOutcome::Cancelled) {
        // Nobody sees the window: the reason goes to stderr and the program ends.
        const char *what = outcome == UpdateOutcome::Refused || outcome == UpdateOutcome::FilesRefused
            ? "the update is refused"
            : outcome == UpdateOutcome::Unreachable ? "no update"
            : outcome == UpdateOutcome::Busy        ? "not updating"
                                                    : "the update failed";
        std::fprintf(stderr, "kelvox: %s: %s\n", what, qPrintable(message));
        m_updateFailed = outcome == UpdateOutcome::Failed;
        setHideAnimation(false);
        close();
        return;
    }
    switch (outcome) {
    case UpdateOutcome::Unreachable:
    case UpdateOutcome::Busy:
        // Not worth a box at every close of the day: a moment in the status line (the log
        // has the reason), then the window goes.
        Lbl_Note->setText(outcome == UpdateOutcome::Busy ? tr("另一个更新程序正在运行") : tr("无法连接更新服务器"));
        Lbl_Speed->setText(QString());
        QTimer::singleShot(m_statusPause, this, [this] {
            setHideAnimation(false);
            close();
        });
        break;
    case UpdateOutcome::Refused:
    case UpdateOutcome::FilesRefused:
        // An attack or a broken release: the user is told, then the window goes.
        m_errorBox(this, refusalText(outcome, message));
        close();
        break;
    case UpdateOutcome::Done:
        close();
        break;
    case UpdateOutcome::Failed:
        // The step ended here; the window stays until the user closes it.
        m_updateFailed = true;
        m_errorBox(this, message);
        break;
    case UpdateOutcome::Cancelled:
        break; // the window is closing already
    }
}

void TUpdateFrm::fetchStarted(const update::FetchProgress &progress)
{
    if (progress.generation <= m_barGeneration)
        return;
    m_barGeneration = progress.generation;
    m_barShift = barShift(progress.expected);
    Up_ProgressBar->setRange(0, static_cast<int>(progress.expected >> m_barShift));
    Up_ProgressBar->setValue(0);
}

void TUpdateFrm::showMergeProgress(const update::MergeProgress &progress)
{
    Lbl_Note->setText(progress.fileName);
    // A file whose rows could not be counted beforehand shows the rows done only.
    Lbl_Merge->setText(progress.rowsInFile > 0 ? tr("合并 %1/%2").arg(progress.rowsDone).arg(progress.rowsInFile)
                                               : tr("合并 %1").arg(progress.rowsDone));
    const int shift = barShift(progress.rowsInFile);
    if (progress.rowsInFile > 0) {
        Up_ProgressBar->setRange(0, static_cast<int>(progress.rowsInFile >> shift));
        Up_ProgressBar->setValue(static_cast<int>(std::min(progress.rowsDone, progress.rowsInFile) >> shift));
    } else {
        Up_ProgressBar->setRange(0, 0); // busy, length unknown
    }
}

void TUpdateFrm::Kelvox_HttpCliDocData(const update::FetchProgress &progress)
{
    if (progress.generation < m_barGeneration)
        return;
    if (progress.generation > m_barGeneration)
        fetchStarted(progress); // its own start is still queued behind this snapshot
    Lbl_Speed->setText(QStringLiteral("%1/%2").arg(progress.received).arg(progress.expected));
    Up_ProgressBar->setValue(static_cast<int>(std::min(progress.received, progress.expected) >> m_barShift));
}

void TUpdateFrm::FormClose()
{
    // Nothing the update thread uses may go before it has ended.
    m_closed = true;
    if (m_session)
        m_session->cancel();
    CoolTrayIcon1->hide();
}

void TUpdateFrm::closeEvent(QCloseEvent *event)
{
    FormClose();
    skin::TDlgPopupFrm::closeEvent(event); // fades out, then hides
}

void TUpdateFrm::hideEvent(QHideEvent *event)
{
    skin::TDlgPopupFrm::hideEvent(event);
    // Closed: at once, or at the end of the fade-out.
    if (m_closed && !event->spontaneous())
        emit formClosed();
}

} // namespace tunelix::kelvox
