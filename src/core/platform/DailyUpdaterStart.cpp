/*
 * Starts the updater at most once per calendar day. The date of the last start is kept as yyyyMMdd
 * text in an INI settings file. The date is written only after startProgram returns, so an
 * exception from it leaves the day unrecorded and the next run tries again.
 */
#include "platform/DailyUpdaterStart.h"

#include <QFileInfo>
#include <QSettings>

#include <stdexcept>

namespace tunelix {

namespace {
const QString kKey = QStringLiteral("LastKelvox/LastUpDate");
}

QString settingsDateText(const QDate &date) { return date.toString(QStringLiteral("yyyyMMdd")); }

void DailyUpdaterStart::run(const QDate &today) const
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot read the settings file");

    const QString todayText = settingsDateText(today);
    const QString stored = settings.value(kKey).toString();
    // A missing or empty value never matches, so the first run always starts the updater.
    if (!stored.isEmpty() && stored == todayText)
        return;

    startProgram(updaterExecutable);

    // QSettings would write the link's target, wherever it lies.
    if (QFileInfo(settingsFile).isSymLink())
        throw std::runtime_error("the settings file is a symbolic link; refusing to write through it");
    // A failure here is only seen through status() after sync(), by which time the updater has
    // already started.
    settings.setValue(kKey, todayText);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the settings file");
}

} // namespace tunelix

#include <QProcess>

namespace tunelix {
void startDetachedProgram(const QString &program)
{
    // The program's own folder becomes its working directory.
    QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}
} // namespace tunelix
