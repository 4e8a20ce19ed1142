#include "platform/Logging.h"

#include <exception>

namespace tunelix {
// Warnings and above by default: they are what a person at a terminal needs.
Q_LOGGING_CATEGORY(lcTransfer, "tunelix.transfer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "tunelix.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "tunelix.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlayback, "tunelix.playback", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "tunelix.shell", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFiles, "tunelix.files", QtWarningMsg)

void logDroppedError(const QLoggingCategory &category, const char *where) noexcept
{
    try {
        throw;
    } catch (const std::exception &e) {
        qCWarning(category).nospace() << where << ": " << e.what();
    } catch (...) {
        qCWarning(category).nospace() << where << ": an unknown error";
    }
}
} // namespace tunelix
