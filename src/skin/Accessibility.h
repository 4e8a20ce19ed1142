#pragma once

namespace tunelix::skin {

// Makes the skinned controls known to screen readers (and so to any AT-SPI client):
// a CheckPictureButton is a checkable check box with its state and a toggle action,
// a PictureToolBar a tool bar (its items are buttons of their own), a GlowLabel a text
// that reads as it shows. Without it Qt sees plain, nameless widgets. Run once, after
// the application object exists; GUI thread.
void installAccessibility();

} // namespace tunelix::skin
