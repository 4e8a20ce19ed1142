#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QVariantAnimation>

class QPainter;

namespace tunelix::skin {

// The dotted frame the skinned controls draw inside `area` while they have the keyboard.
void paintFocusMark(QPainter &painter, const QRect &area);

// Whether a control that gets the keyboard for `reason` shows the focus mark: only when
// the keyboard brought it there (Tab, a shortcut), not when its window merely came up
// or a click went to it, so that the mouse user sees the windows as they were drawn.
bool marksFocusFor(Qt::FocusReason reason);

// A picture button with three faces: normal, hot (pointer over it) and pressed.
// The change from one face to the next fades over fadeDuration() ms (100 by
// default; 0 switches at once). A face without a picture falls back to the normal one.
// Clicks arrive through QAbstractButton::clicked. Tab reaches it and Space presses it;
// screen readers know it by its accessible name (set by the window). GUI thread only.
class PictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum Face { Normal, Hot, Pressed };

    explicit PictureButton(QWidget *parent = nullptr);

    void setFaces(const QPixmap &normal, const QPixmap &hot, const QPixmap &pressed);
    void setFadeDuration(int ms) { m_fade.setDuration(ms); }
    int fadeDuration() const { return m_fade.duration(); }

    // The face the button shows now (the one it fades towards).
    Face face() const { return m_face; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Face wantedFace() const;
    void updateFace();
    const QPixmap &picture(Face face) const;

    QPixmap m_faces[3];
    Face m_face = Normal;
    Face m_previous = Normal;
    bool m_hover = false;
    bool m_focusMark = false; // has the keyboard, brought by the keyboard
    QVariantAnimation m_fade;
};

} // namespace tunelix::skin
