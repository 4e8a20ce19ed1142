/*
 * Builds the about window on the base frame's bands: a close button in the top band, and the logo
 * with four text lines in the centre band, the last carrying the program version. Showing it loads
 * the frame through the base class and then centres it on the desktop. Bare Esc and the close
 * button both close it.
 */
#include "client/CopyrightInfoFrm.h"

#include "platform/CommandLine.h"
#include "skin/Artwork.h"
#include "skin/PictureButton.h"

#include <QKeyEvent>
#include <QLabel>

namespace tunelix::client {

TCopyrightInfoFrm::TCopyrightInfoFrm(ProgramFolder folder, QWidget *parent)
    : TBaseFrm(std::move(folder), parent)
{
    // Frameless, so the caption and close button come from the skin, and it is kept above other
    // windows.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("About-Tunelix"));
    setClientSize(247, 118); // centre band 83 high

    setCaptionText(windowTitle());

    BtnClose = new skin::PictureButton(TopMiddle);
    BtnClose->setFaces(skin::artwork(QStringLiteral("btnClose-normal")), skin::artwork(QStringLiteral("btnClose-hot")),
        skin::artwork(QStringLiteral("btnClose-pressed")));
    BtnClose->setGeometry(200, 1, 37, 17);
    connect(BtnClose, &skin::PictureButton::clicked, this, [this] { BtnCloseClick(BtnClose); });

    sePngImageView1 = new QLabel(CenterMiddle);
    sePngImageView1->setGeometry(16, 16, 36, 36);
    sePngImageView1->setPixmap(skin::artwork(QStringLiteral("logo")));

    // Each text line is a label in the centre band, right of the logo, at the given top and 16
    // pixels high.
    auto line = [this](int top, const QString &text) {
        auto *label = new QLabel(text, CenterMiddle);
        label->setGeometry(64, top, 177, 16);
        label->setFont(skin::uiFont(11));
        return label;
    };
    Label2 = line(12, tr("无需安装，双击即可试听"));
    Label3 = line(28, tr("试听完成请删除试听文件"));
    Label4 = line(44, tr("如果喜欢音乐请支持正版"));
    // Which build this is, for a report of a fault.
    Label5 = line(62, tr("版本 %1").arg(projectVersion()));

    BtnClose->setAccessibleName(tr("关闭"));
    BtnClose->setToolTip(tr("关闭"));
    // Its one button takes no keyboard: Esc closes the window, and the button shows no
    // focus frame when the window comes up.
    BtnClose->setFocusPolicy(Qt::NoFocus);
}

void TCopyrightInfoFrm::FormShow()
{
    // The window is centred even when the base class throws, and the error is then passed on to
    // the caller.
    try {
        TBaseFrm::FormShow();
    } catch (...) {
        skin::moveToDesktopCentre(*this);
        throw;
    }
    skin::moveToDesktopCentre(*this);
}

void TCopyrightInfoFrm::BtnCloseClick(QObject *) { close(); }

void TCopyrightInfoFrm::keyPressEvent(QKeyEvent *event)
{
    // Only Esc with no modifier closes it; every other key, Esc with a modifier included, goes to
    // the base handler.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    TBaseFrm::keyPressEvent(event);
}

} // namespace tunelix::client
