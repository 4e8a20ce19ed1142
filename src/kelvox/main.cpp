#include "kelvox/BuiltinKey.h"
#include "kelvox/UpdateFrm.h"
#include "platform/CommandLine.h"
#include "platform/TerminalText.h"
#include "rowset/AdtgFormat.h"
#include "rowset/RowsetReader.h"
#include "settings/RunSettings.h"
#include "skin/ErrorBox.h"
#include "skin/Translations.h"
#include "update/UpdateStep.h"

#include <QApplication>
#include <QProcessEnvironment>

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
                           "merges the daily catalogue files into local.mdb. Every file it uses lies in the\n"
                           "folder of this program. With a public key (update-key.pub\n"
                           "beside it, or built in) it uses a manifest only when ver.xml.sig signs it.\n"
                           "TUNELIX_CA_FILE: a PEM file of the only CAs trusted for https:// (a test CA).\n"
                           "KELVOX_CODE_PAGE: the code page of 8-bit text in binary recordsets (a number\n"
                           "such as 949, or a name such as Big5); GBK (936) when not set.\n"
                           "Exit status: 0 when the update ran to its end; 1 when it was refused (a\n"
                           "signature, a replay, an expiry, a file that is not what the manifest lists),\n"
                           "failed, found no manifest, or found another kelvox running in this folder;\n"
                           "2 for a KELVOX_MANIFEST_URL that is not an http:// or https:// address, or a\n"
                           "KELVOX_CODE_PAGE that names no code page, or a --lang it does not speak.\n"
                           "--lang zh|en: the language of its window; without it LANGUAGE, then LC_ALL,\n"
                           "LC_MESSAGES or LANG choose (Chinese unless one of them asks for English).")))
        return *status;
    // The environment is read here, once; everything below gets its values from `settings`.
    const auto settings = tunelix::RunSettings::fromEnvironment(QProcessEnvironment::systemEnvironment());
    const auto language = tunelix::skin::languageOfProgram(argc, argv, "kelvox",
        tunelix::skin::preferredLanguages(settings.language, settings.lcAll, settings.lcMessages, settings.lang));
    if (!language)
        return 2;
    // The manifest address is settled before anything else (no display needed): an
    // address the updater will not use (file://, ftp://) is refused, never replaced by the
    // built-in one.
    const auto manifestUrl
        = tunelix::update::manifestUrl(settings.manifestUrl, QStringLiteral(KELVOX_DEFAULT_MANIFEST_URL));
    if (!manifestUrl) {
        std::fprintf(stderr, "kelvox: KELVOX_MANIFEST_URL must be a full http:// or https:// address, not \"%s\"\n",
            qPrintable(tunelix::escapedForTerminal(settings.manifestUrl)));
        return 2;
    }
    // Binary recordsets carry no code page; a wrong one would read text wrongly, so a
    // setting that names none we know ends the program here rather than being ignored.
    quint16 codePage = tunelix::rowset::ReadOptions {}.codePage;
    if (const QString &named = settings.codePage; !named.isEmpty()) {
        const auto page = tunelix::rowset::adtg::codePageNamed(named);
        if (!page) {
            std::fprintf(stderr, "kelvox: KELVOX_CODE_PAGE '%s' names no code page we know\n",
                qPrintable(tunelix::escapedForTerminal(named)));
            return 2;
        }
        codePage = *page;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvox"));
    // Its texts, and Qt's own (the error box's button), in the chosen language.
    tunelix::skin::installTranslations(*language);
    // Offscreen (a headless run) nobody can read or close a message box or see the status
    // line: texts go to stderr instead, and every end but a finished update ends the
    // program with status 1 rather than silently or waiting for ever.
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (headless) {
        tunelix::skin::setErrorHandler(
            [](QWidget *, const QString &message) { std::fprintf(stderr, "kelvox: %s\n", qPrintable(message)); });
    }
    tunelix::kelvox::TUpdateFrm frm(tunelix::ProgramFolder::ofRunningProgram());
    frm.setHeadless(headless);
    // The window is the main form: when it has closed, the program ends.
    QObject::connect(&frm, &tunelix::kelvox::TUpdateFrm::formClosed, &app, &QApplication::quit, Qt::QueuedConnection);
    frm.setBuiltinKey(tunelix::kelvox::builtinUpdateKey());
    frm.setManifestUrl(*manifestUrl);
    frm.setCodePage(codePage);
    tunelix::update::FetchSettings fetch;
    fetch.caFile = settings.caFile;
    frm.setFetchSettings(fetch);
    frm.show();
    const int status = QApplication::exec();
    return status != 0 ? status : frm.exitStatus();
}
