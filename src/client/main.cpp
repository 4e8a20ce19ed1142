#include "client/ClientApp.h"
#include "platform/CommandLine.h"
#include "settings/RunSettings.h"
#include "skin/Translations.h"

#include <QApplication>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    // Answered before the application exists: no display, window or single-instance check.
    if (const auto status = tunelix::answerHelpOrVersion(argc, argv, "tunelix",
            QStringLiteral("The ringtone catalogue: browse and search local.mdb, download ringtones into Ring/\n"
                           "and play them. Every file it uses lies in the folder of this program.\n"
                           "--lang zh|en: the language of its windows; without it LANGUAGE, then LC_ALL,\n"
                           "LC_MESSAGES or LANG choose (Chinese unless one of them asks for English).")))
        return *status;
    // The environment is read here, once; everything below gets its values from `settings`.
    const auto settings = tunelix::RunSettings::fromEnvironment(QProcessEnvironment::systemEnvironment());
    const auto language = tunelix::skin::languageOfProgram(argc, argv, "tunelix",
        tunelix::skin::preferredLanguages(settings.language, settings.lcAll, settings.lcMessages, settings.lang));
    if (!language)
        return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tunelix"));
    // The program's texts, and Qt's own (save dialog, message boxes), in the chosen language.
    tunelix::skin::installTranslations(*language);
    return tunelix::client::runClient(tunelix::ProgramFolder::ofRunningProgram(), settings);
}
