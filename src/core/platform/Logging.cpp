#include "platform/Logging.h"

namespace tunelix {
// Warnings and above by default: they are what a person at a terminal needs.
Q_LOGGING_CATEGORY(lcTransfer, "tunelix.transfer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "tunelix.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "tunelix.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlayback, "tunelix.playback", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "tunelix.shell", QtWarningMsg)
} // namespace tunelix
