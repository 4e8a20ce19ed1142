#include "kelvox/BuiltinKey.h"
#include "kelvox/UpdateFrm.h"
#include "platform/CommandLine.h"
#include "skin/ErrorBox.h"
#include "update/UpdateStep.h"

#include <QApplication>

#include <cstdio>

#ifndef KELVOX_DEFAULT_MANIFEST_URL
#error "KELVOX_DEFAULT_MANIFEST_URL is set by the build"
#endif

int main(int argc, char *argv[])
{
    // Answered before the application exists: no display and no window.
    if (const auto status = tunelix::answerHelpOrVersion(argc, argv, "kelvox",
            QStringLiteral("The updater: fetches the manifest ver.xml from $KELVOX_MANIFEST_URL "
                           "(default\n" KELVOX_DEFAULT_MANIFEST_URL "), makes every file it lists match its MD5 and\n"
                           "merges the daily catalogue files into local.mdb. It reads no options: every\n"
                           "file it uses lies in the folder of this program. With a public key (update-key.pub\n"
                           "beside it, or built in) it uses a manifest only when ver.xml.sig signs it.\n"
                           "TUNELIX_CA_FILE: a PEM file of the only CAs trusted for https:// (a test CA).")))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvox"));
    // Offscreen (a headless run) nobody can read or close a message box: its text goes to
    // stderr instead, and where the window would stay open after a failed update step,
    // the program ends with status 1 rather than waiting for ever.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (headless) {
        tunelix::skin::setErrorHandler(
            [](QWidget *, const QString &message) { std::fprintf(stderr, "kelvox: %s\n", qPrintable(message)); });
    }
    tunelix::kelvox::TUpdateFrm frm(tunelix::ProgramFolder::ofRunningProgram());
    if (headless) {
        frm.setErrorBox([](QWidget *, const QString &message) {
            std::fprintf(stderr, "kelvox: the update failed: %s\n", qPrintable(message));
            QCoreApplication::exit(1);
        });
    }
    // The window is the main form: when it has closed, the program ends.
    QObject::connect(&frm, &tunelix::kelvox::TUpdateFrm::formClosed, &app, &QApplication::quit, Qt::QueuedConnection);
    frm.setBuiltinKey(tunelix::kelvox::builtinUpdateKey());
    frm.setManifestUrl(tunelix::update::manifestUrl(QStringLiteral(KELVOX_DEFAULT_MANIFEST_URL)));
    frm.show();
    return QApplication::exec();
}
