#include "client/MainFrmTray.h"

#include "client/RightBtmMsgDlgFrm.h"
#include "skin/Artwork.h"
#include "skin/ErrorBox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace tunelix::client {

MainFrmTray::MainFrmTray(QWidget &window, std::chrono::milliseconds statusPopupTime)
    : QObject(&window)
    , m_window(window)
{
    IconPm = new QMenu(&window);
    N1 = IconPm->addAction(tr("窗口"));
    N2 = IconPm->addAction(tr("退出"));
    connect(N1, &QAction::triggered, this, [this] { emit showWindowRequested(N1); });
    connect(N2, &QAction::triggered, this, [this] { emit closeRequested(); });

    QIcon icon;
    for (const char *name : { "tray16", "tray32", "tray64" })
        icon.addPixmap(skin::artwork(QLatin1String(name)));
    CoolTrayIcon1 = new QSystemTrayIcon(icon, this);
    CoolTrayIcon1->setContextMenu(IconPm);
    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit showWindowRequested(CoolTrayIcon1);
        else if (reason == QSystemTrayIcon::Trigger)
            skin::runHandler(&m_window, [this] { CoolTrayIcon1Click(CoolTrayIcon1); });
    });
    m_popupTimer = new QTimer(this);
    m_popupTimer->setSingleShot(true);
    m_popupTimer->setInterval(statusPopupTime);
    connect(m_popupTimer, &QTimer::timeout, this, &MainFrmTray::closeStatusPopup);
    updateTrayHint();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        CoolTrayIcon1->show();
}

void MainFrmTray::setStatusPopup(TRightBtmMsgDlgFrm *popup)
{
    m_statusPopup = popup;
    if (popup)
        connect(popup, &TRightBtmMsgDlgFrm::statusChanged, this, &MainFrmTray::updateTrayHint);
    updateTrayHint();
}

TRightBtmMsgDlgFrm *MainFrmTray::statusPopup() const { return m_statusPopup; }

void MainFrmTray::setDownloadProgress(const QString &text)
{
    m_downloadProgress = text;
    updateTrayHint();
}

void MainFrmTray::updateTrayHint()
{
    QString hint = m_window.windowTitle();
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

QString MainFrmTray::toolTip() const { return CoolTrayIcon1->toolTip(); }

bool MainFrmTray::windowInTray() const { return m_window.isMinimized() || !m_window.isVisible(); }

bool MainFrmTray::iconShown() const { return CoolTrayIcon1->isVisible(); }

void MainFrmTray::hide() { CoolTrayIcon1->hide(); }

void MainFrmTray::CoolTrayIcon1Click(QObject *)
{
    if (!m_statusPopup)
        return;
    if (m_statusPopup->isVisible()) {
        closeStatusPopup();
        return;
    }
    if (!windowInTray())
        return;
    m_statusPopup->show();
    m_popupTimer->start();
}

void MainFrmTray::closeStatusPopup()
{
    m_popupTimer->stop();
    if (m_statusPopup && m_statusPopup->isVisible())
        m_statusPopup->close();
}

} // namespace tunelix::client
