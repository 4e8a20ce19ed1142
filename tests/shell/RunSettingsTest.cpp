// What a program's main reads from its environment, once: each variable into its setting,
// with the defaults of docs/SETTINGS.md when it is not set.
#include "settings/RunSettings.h"

#include "platform/SingleInstance.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace tunelix;

namespace {

// Starts from an empty environment, not the system one, so only the listed variables exist; names
// are read as Latin-1, values as UTF-8.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}

TEST(RunSettings, AnEmptyEnvironmentGivesTheDefaults)
{
    // A default-constructed QProcessEnvironment holds no variables at all.
    const RunSettings s = RunSettings::fromEnvironment(QProcessEnvironment());
    EXPECT_EQ(s.caFile, std::string());
    EXPECT_EQ(s.audioOutput, playback::OutputMode::Automatic);
    EXPECT_EQ(s.user, QString());
    EXPECT_EQ(s.manifestUrl, QString());
    EXPECT_EQ(s.codePage, QString());
    // Concatenating the four locale fields checks in one comparison that every one is empty.
    EXPECT_EQ(s.language + s.lcAll + s.lcMessages + s.lang, QString());
}

TEST(RunSettings, EachVariableReachesItsSetting)
{
    // USER and USERNAME are both set to show which wins, and the CA path holds a space to show it
    // is taken whole.
    const RunSettings s = RunSettings::fromEnvironment(environment({ { "TUNELIX_CA_FILE", "/tmp/ca dir/ca.pem" },
        { "TUNELIX_AUDIO_OUTPUT", "silent" }, { "USER", "alice" }, { "USERNAME", "bob" }, { "LANGUAGE", "en:zh" },
        { "LC_ALL", "C" }, { "LC_MESSAGES", "zh_CN.UTF-8" }, { "LANG", "en_GB.UTF-8" },
        { "KELVOX_MANIFEST_URL", "http://127.0.0.1:9/ver.xml" }, { "KELVOX_CODE_PAGE", "949" } }));
    EXPECT_EQ(s.caFile, "/tmp/ca dir/ca.pem");
    EXPECT_EQ(s.audioOutput, playback::OutputMode::Silent);
    EXPECT_EQ(s.user, QStringLiteral("alice")) << "USER comes before USERNAME";
    EXPECT_EQ(s.language, QStringLiteral("en:zh"));
    EXPECT_EQ(s.lcAll, QStringLiteral("C"));
    EXPECT_EQ(s.lcMessages, QStringLiteral("zh_CN.UTF-8"));
    EXPECT_EQ(s.lang, QStringLiteral("en_GB.UTF-8"));
    EXPECT_EQ(s.manifestUrl, QStringLiteral("http://127.0.0.1:9/ver.xml"));
    EXPECT_EQ(s.codePage, QStringLiteral("949"));
}

TEST(RunSettings, UsernameStandsInForAMissingOrEmptyUser)
{
    EXPECT_EQ(RunSettings::fromEnvironment(environment({ { "USERNAME", "bob" } })).user, QStringLiteral("bob"));
    // An empty USER counts as missing, so USERNAME is used.
    EXPECT_EQ(RunSettings::fromEnvironment(environment({ { "USER", "" }, { "USERNAME", "bob" } })).user,
        QStringLiteral("bob"));
    // The single-instance guard is per user: two users, two names.
    EXPECT_NE(SingleInstance::defaultName(QStringLiteral("alice")), SingleInstance::defaultName(QStringLiteral("bob")));
}

TEST(RunSettings, AudioOutputNames)
{
    // Only exact lower-case names select a mode; empty, differently cased or unknown names all
    // give Automatic.
    const std::pair<const char *, playback::OutputMode> cases[] = {
        { "silent", playback::OutputMode::Silent },
        { "unpaced", playback::OutputMode::SilentUnpaced },
        { "", playback::OutputMode::Automatic },
        { "Silent", playback::OutputMode::Automatic }, // the names are exact
        { "pulse", playback::OutputMode::Automatic },
    };
    for (const auto &[name, mode] : cases) {
        SCOPED_TRACE(name);
        // The name lookup and the environment path are both checked, so they cannot disagree;
        // SCOPED_TRACE labels a failure with its name.
        EXPECT_EQ(audioOutputNamed(QString::fromLatin1(name)), mode);
        EXPECT_EQ(RunSettings::fromEnvironment(environment({ { "TUNELIX_AUDIO_OUTPUT", name } })).audioOutput, mode);
    }
}

} // namespace
