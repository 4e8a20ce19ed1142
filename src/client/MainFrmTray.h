#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace tunelix::client {

class TRightBtmMsgDlgFrm;

// The main window's tray icon: its menu (show the window, quit), its tool tip (the
// window's title, what plays and what downloads, how far), and the status popup that a
// click opens while the window is in the tray. Stands in for the hover events that most
// desktops do not deliver. What the menu and a double-click ask of the window it says by
// its signals. GUI thread only.
class MainFrmTray : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStatusPopupTime { 5000 };

    // `window` is the main window: its title heads the tool tip, it owns the menu, and
    // whether it is minimised or hidden decides what a click does. The status popup a
    // click opens closes again after `statusPopupTime`.
    explicit MainFrmTray(QWidget &window, std::chrono::milliseconds statusPopupTime = kStatusPopupTime);

    // The popup the icon's click opens; its play and download rows are the tool tip's.
    // It may go before the tray.
    void setStatusPopup(TRightBtmMsgDlgFrm *popup);
    // Null before it is set and after it went.
    TRightBtmMsgDlgFrm *statusPopup() const;
    // How far the running download is ("42%  120 KB/s"), shown after its name; empty
    // when none runs.
    void setDownloadProgress(const QString &text);
    QString downloadProgress() const { return m_downloadProgress; }

    // A click on the icon: while the window is minimised or hidden, the first click opens
    // the status popup and the next one (or statusPopupTime) closes it.
    void CoolTrayIcon1Click(QObject *Sender);
    void closeStatusPopup();

    // True while the window is minimised or hidden in the tray.
    bool windowInTray() const;
    // True while the icon shows in the desktop's tray (there is one).
    bool iconShown() const;
    // The end of the program: the icon leaves the tray.
    void hide();

    QString toolTip() const;
    QMenu *menu() const { return IconPm; }
    // The menu's "show the window" item.
    QAction *showWindowItem() const { return N1; }

signals:
    // The menu's first item or a double-click on the icon (`sender` the one used).
    void showWindowRequested(QObject *sender);
    // The menu's quit item.
    void closeRequested();

private:
    void updateTrayHint();

    QWidget &m_window;
    QSystemTrayIcon *CoolTrayIcon1;
    QMenu *IconPm;
    QAction *N1;
    QAction *N2;
    QTimer *m_popupTimer;
    QPointer<TRightBtmMsgDlgFrm> m_statusPopup; // may go before the tray
    QString m_downloadProgress;
};

} // namespace tunelix::client
