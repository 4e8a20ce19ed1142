#pragma once

#include <QColor>

// The colours and the row height that the main window and its parts share.
namespace tunelix::client::look {

inline const QColor kListColour(222, 235, 250);
inline const QColor kSearchColour(240, 251, 255);
inline const QColor kInk(27, 42, 65);
// The design's height of a list row.
inline constexpr int kRowHeight = 18;

} // namespace tunelix::client::look
