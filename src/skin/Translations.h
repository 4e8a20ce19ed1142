#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tunelix::skin {

// The languages of both programs' own texts. Chinese is the language the texts are
// written in (no translation is loaded for it); English comes from translations/*.ts,
// built into the programs.
enum class Language { Chinese, English };

// The language a locale or language name asks for: "zh", "zh_CN.UTF-8", "zh-Hant-TW"
// are Chinese; "en", "en_US.UTF-8", "en-GB" English; none for any other ("C", "fr_FR",
// "").
std::optional<Language> languageNamed(const QString &name);

// The user's preferred languages, most wanted first, from the environment's values
// (which the program's main reads into its RunSettings): every entry of LANGUAGE (a
// colon list), then the locale of messages (the first of LC_ALL, LC_MESSAGES, LANG that
// is set). Empty entries are left out.
QStringList preferredLanguages(
    const QString &language, const QString &lcAll, const QString &lcMessages, const QString &lang);

// The first of `preferred` that the programs speak; Chinese when none is.
Language chooseLanguage(const QStringList &preferred);

// The --lang option among a program's arguments ("--lang en" or "--lang=en"; the last
// one counts). `given` says whether it is there; `language` is none for a value that
// names no language the programs speak, which `value` then holds for the message.
struct LanguageOption
{
    bool given = false;
    std::optional<Language> language;
    QString value;
};
LanguageOption languageOption(int argc, char **argv);

// The language of a program run with `argv`: --lang when given, else the first of
// `preferred` (preferredLanguages() of its environment) that the programs speak.
// Prints "<program>: --lang takes zh or en, not "<value>"" on stderr and returns none
// for a --lang the programs cannot follow (the program then ends with status 2).
std::optional<Language> languageOfProgram(int argc, char **argv, const char *program, const QStringList &preferred);

// Puts the texts of `language` in place for the whole application: the programs' own
// (their English translation, or none for Chinese) and Qt's own (the standard buttons
// of message boxes, the file dialog) in the same language. Replaces what an earlier
// call installed. Returns whether every translation was found (without them the texts
// stay in Chinese, Qt's in English); what is missing is logged. GUI thread, after the
// application object exists.
bool installTranslations(Language language);

// The language installTranslations() put in place last; Chinese before any call.
Language installedLanguage();

} // namespace tunelix::skin
