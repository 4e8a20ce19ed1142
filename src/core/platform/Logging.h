#pragma once

#include <QLoggingCategory>

// One logging category per subsystem. What the windows swallow (a failed fetch, a
// dropped download, a timer's error) is still written here, so a person running a
// program from a terminal can learn what happened; QT_LOGGING_RULES selects them.
namespace tunelix {
Q_DECLARE_LOGGING_CATEGORY(lcTransfer) // "tunelix.transfer": downloads of ringtones
Q_DECLARE_LOGGING_CATEGORY(lcUpdate) // "tunelix.update": manifest, file fetches, merge
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue) // "tunelix.catalogue": the catalogue database
Q_DECLARE_LOGGING_CATEGORY(lcPlayback) // "tunelix.playback": the player
Q_DECLARE_LOGGING_CATEGORY(lcShell) // "tunelix.shell": start-up, windows, timers
Q_DECLARE_LOGGING_CATEGORY(lcFiles) // "tunelix.files": the program folder's files (SafeFolder)

// Only inside a catch block: logs the error in hand, which `where` drops on purpose.
void logDroppedError(const QLoggingCategory &category, const char *where) noexcept;
} // namespace tunelix
