#include "skin/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace tunelix::skin {

namespace {
Q_LOGGING_CATEGORY(lcTranslations, "tunelix.skin.translations")

// The programs' English texts, built from translations/tunelix_en.ts into the resources.
const char kProgramEnglish[] = ":/i18n/tunelix_en.qm";

// The translators installed last, replaced by the next installTranslations().
QPointer<QTranslator> g_program;
QPointer<QTranslator> g_qt;
Language g_language = Language::Chinese;

void removeInstalled()
{
    for (QPointer<QTranslator> *installed : { &g_program, &g_qt }) {
        if (*installed) {
            QCoreApplication::removeTranslator(*installed);
            delete installed->data();
        }
        *installed = nullptr;
    }
}

// Loads `load` into a new translator of the application and installs it; none when it
// cannot be loaded.
template <typename Load> QTranslator *installed(Load &&load)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!load(*translator)) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace

std::optional<Language> languageNamed(const QString &name)
{
    // The language part: up to the first '_', '-', '.' or '@' ("en_US.UTF-8@euro").
    qsizetype end = 0;
    while (end < name.size() && name.at(end).isLetter())
        ++end;
    const QString language = name.left(end).toLower();
    if (language == QLatin1String("zh"))
        return Language::Chinese;
    if (language == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

QStringList preferredLanguages(
    const QString &language, const QString &lcAll, const QString &lcMessages, const QString &lang)
{
    QStringList preferred;
    for (const QString &entry : language.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        preferred << entry;
    for (const QString *locale : { &lcAll, &lcMessages, &lang }) {
        if (!locale->isEmpty()) {
            preferred << *locale;
            break;
        }
    }
    return preferred;
}

Language chooseLanguage(const QStringList &preferred)
{
    for (const QString &name : preferred) {
        if (const auto language = languageNamed(name))
            return *language;
    }
    return Language::Chinese;
}

LanguageOption languageOption(int argc, char **argv)
{
    LanguageOption option;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = nullptr;
        if (std::strcmp(arg, "--lang") == 0)
            value = i + 1 < argc ? argv[++i] : "";
        else if (std::strncmp(arg, "--lang=", 7) == 0)
            value = arg + 7;
        else
            continue;
        option.given = true;
        option.value = QString::fromLocal8Bit(value);
        // Only the two short names: a locale name here is more likely a mistake.
        option.language = option.value == QLatin1String("zh") ? std::optional(Language::Chinese)
            : option.value == QLatin1String("en")             ? std::optional(Language::English)
                                                              : std::nullopt;
    }
    return option;
}

std::optional<Language> languageOfProgram(int argc, char **argv, const char *program, const QStringList &preferred)
{
    const LanguageOption option = languageOption(argc, argv);
    if (!option.given)
        return chooseLanguage(preferred);
    if (!option.language)
        std::fprintf(stderr, "%s: --lang takes zh or en, not \"%s\"\n", program, qPrintable(option.value));
    return option.language;
}

bool installTranslations(Language language)
{
    if (!QCoreApplication::instance())
        return false;
    removeInstalled();
    g_language = language;
    bool found = true;
    if (language == Language::English) {
        g_program = installed([](QTranslator &t) { return t.load(QLatin1String(kProgramEnglish)); });
        if (!g_program) {
            qCWarning(lcTranslations) << "the programs' English texts are not in" << kProgramEnglish;
            found = false;
        }
    }
    const QLocale locale { language == Language::English ? QStringLiteral("en") : QStringLiteral("zh_CN") };
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    g_qt = installed(
        [&](QTranslator &t) { return t.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder); });
    if (!g_qt) {
        // English is Qt's own language: without its file Qt's texts are still English.
        if (language != Language::English) {
            qCWarning(lcTranslations) << "Qt's translations for" << locale.name() << "not found in" << folder;
            found = false;
        }
    }
    return found;
}

Language installedLanguage() { return g_language; }

} // namespace tunelix::skin
