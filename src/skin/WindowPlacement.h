#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace tunelix::skin {

// Where a window whose frame would stand at `window` goes so that it lies wholly inside
// `workArea` (the screen without the task bar). It is moved, never resized; a window
// larger than the work area keeps its top-left corner inside it, so that its title band
// and title-bar buttons stay reachable.
QPoint keepInside(const QRect &window, const QRect &workArea);

// Makes the top-level `popup` a window owned by `owner` (transient for it): the window
// manager keeps it above its owner and minimises it with its owner; a tool window so
// owned has no task-bar entry of its own. Unlike a child widget it is not disabled when
// its owner is.
void setWindowOwner(QWidget &popup, QWidget &owner);

// Raises and activates the visible windows owned by `owner` (setWindowOwner); returns
// whether there was one. The main window calls it when it is activated while disabled,
// so that the window that holds the user's attention comes forward.
bool bringOwnedWindowsForward(const QWidget &owner);

} // namespace tunelix::skin
