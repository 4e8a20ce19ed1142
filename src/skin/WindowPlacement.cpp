#include "skin/WindowPlacement.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace tunelix::skin {

QPoint keepInside(const QRect &window, const QRect &workArea)
{
    // The right and bottom edges are pulled in first, so that for a window larger than
    // the work area the top-left corner wins.
    const int x
        = std::max(workArea.left(), std::min(window.left(), workArea.left() + workArea.width() - window.width()));
    const int y
        = std::max(workArea.top(), std::min(window.top(), workArea.top() + workArea.height() - window.height()));
    return { x, y };
}

void setWindowOwner(QWidget &popup, QWidget &owner)
{
    // The native windows must exist for the owner to be recorded (WM_TRANSIENT_FOR on
    // X11, the owner window on Windows).
    popup.winId();
    owner.winId();
    if (QWindow *window = popup.windowHandle())
        window->setTransientParent(owner.windowHandle());
}

bool bringOwnedWindowsForward(const QWidget &owner)
{
    const QWindow *ownerWindow = owner.windowHandle();
    if (!ownerWindow)
        return false;
    QWidget *last = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w == &owner || !w->isVisible() || !w->windowHandle() || w->windowHandle()->transientParent() != ownerWindow)
            continue;
        w->raise();
        last = w;
    }
    if (last)
        last->activateWindow();
    return last != nullptr;
}

} // namespace tunelix::skin
