#include "client/ClientApp.h"
#include "platform/CommandLine.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Answered before the application exists: no display, window or single-instance check.
    if (const auto status = tunelix::answerHelpOrVersion(argc, argv, "tunelix",
            QStringLiteral("The ringtone catalogue: browse and search local.mdb, download ringtones into Ring/\n"
                           "and play them. It reads no options: every file it uses lies in the folder of\n"
                           "this program.")))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tunelix"));
    return tunelix::client::runClient(tunelix::ProgramFolder::ofRunningProgram());
}
