#include "settings/RunSettings.h"

#include <QFile>

namespace tunelix {

playback::OutputMode audioOutputNamed(const QString &value)
{
    if (value == QLatin1String("silent"))
        return playback::OutputMode::Silent;
    if (value == QLatin1String("unpaced"))
        return playback::OutputMode::SilentUnpaced;
    return playback::OutputMode::Automatic;
}

RunSettings RunSettings::fromEnvironment(const QProcessEnvironment &environment)
{
    const auto value = [&](const char *name) { return environment.value(QLatin1String(name)); };
    RunSettings settings;
    settings.caFile = QFile::encodeName(value("TUNELIX_CA_FILE")).toStdString();
    settings.audioOutput = audioOutputNamed(value("TUNELIX_AUDIO_OUTPUT"));
    settings.user = value("USER");
    if (settings.user.isEmpty())
        settings.user = value("USERNAME");
    settings.language = value("LANGUAGE");
    settings.lcAll = value("LC_ALL");
    settings.lcMessages = value("LC_MESSAGES");
    settings.lang = value("LANG");
    settings.manifestUrl = value("KELVOX_MANIFEST_URL");
    settings.codePage = value("KELVOX_CODE_PAGE");
    return settings;
}

} // namespace tunelix
