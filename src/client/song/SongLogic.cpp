#include "client/song/SongLogic.h"

#include "catalogue/DisplayRules.h"
#include "skin/WindowPlacement.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tunelix::client {

namespace {
bool toSmallInt(const QString &text, std::int16_t &value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok || number < std::numeric_limits<std::int16_t>::min() || number > std::numeric_limits<std::int16_t>::max())
        return false;
    value = static_cast<std::int16_t>(number);
    return true;
}
} // namespace

std::array<std::int16_t, 4> ParseSmallRect(const QString &text)
{
    std::array<std::int16_t, 4> result { 0, 0, 0, 0 };
    if (text.isEmpty())
        return result;
    // Three commas split off three numbers; the fourth is all that follows the third.
    QStringList parts;
    qsizetype from = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype comma = text.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            return { 0, 0, 0, 0 };
        parts << text.mid(from, comma - from);
        from = comma + 1;
    }
    parts << text.mid(from);
    for (int i = 0; i < 4; ++i) {
        if (!toSmallInt(parts[i], result[static_cast<size_t>(i)]))
            return { 0, 0, 0, 0 };
    }
    return result;
}

int StrToIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

int sliderMaximum(std::uint32_t lengthMs)
{
    return static_cast<int>(std::min<std::uint32_t>(lengthMs / 100, kSliderLimit));
}

int sliderPosition(std::uint32_t positionMs, std::uint32_t lengthMs)
{
    const std::uint64_t tenths = positionMs / 100;
    const std::uint64_t lengthTenths = lengthMs / 100;
    if (lengthTenths <= kSliderLimit)
        return static_cast<int>(std::min<std::uint64_t>(tenths, kSliderLimit));
    return static_cast<int>(std::min<std::uint64_t>(tenths * kSliderLimit / lengthTenths, kSliderLimit));
}

QString timeText(const playback::TPlayTime &time) { return QString::asprintf("%.2u:%.2u", time.Minute, time.Second); }

std::uint32_t seekTargetMs(int position, int min, int max, std::uint32_t lengthMs)
{
    if (max <= min)
        return 0;
    const std::int64_t steps = std::clamp(position, min, max) - min;
    return static_cast<std::uint32_t>(
        std::uint64_t { lengthMs } * static_cast<std::uint64_t>(steps) / static_cast<std::uint64_t>(max - min));
}

QRect songWindowPlacement(const QRect &mainWindow, int height, const QRect &workArea)
{
    QRect r(mainWindow.left(), mainWindow.top() + (mainWindow.height() - height) / 2, mainWindow.width(), height);
    if (workArea.top() + workArea.height() < r.top() + r.height()
        || workArea.left() + workArea.width() < r.left() + r.width()) {
        r.moveLeft(workArea.left() + (workArea.width() - r.width()) / 2);
        r.moveTop(workArea.top() + (workArea.height() - r.height()) / 2);
    }
    // Wider or taller than the work area: its title band stays on the screen.
    r.moveTopLeft(skin::keepInside(r, workArea));
    return r;
}

void saveRingCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QCoreApplication::translate("SongLogic", "Cannot open file \"%1\". %2")
                                     .arg(source, in.errorString())
                                     .toStdString());
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw std::runtime_error(QCoreApplication::translate("SongLogic", "Cannot read file \"%1\". %2")
                                     .arg(source, in.errorString())
                                     .toStdString());
    in.close();

    const auto cannotWrite = [&target](const QString &reason) {
        return std::runtime_error(QCoreApplication::translate("SongLogic", "Cannot create file \"%1\". %2")
                                      .arg(target, reason)
                                      .toStdString());
    };
    if (QFileInfo(target).isDir())
        throw cannotWrite(QCoreApplication::translate("SongLogic", "It is a folder."));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw cannotWrite(out.errorString());
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        throw cannotWrite(reason);
    }
    if (!out.commit())
        throw cannotWrite(out.errorString());
}

QString saveDialogFolder(const QString &musicFolder, const QString &homeFolder)
{
    if (!musicFolder.isEmpty() && QFileInfo(musicFolder).isDir())
        return musicFolder;
    return homeFolder;
}

QString savedFileName(const QString &storedFileName)
{
    const QString shown = catalogue::displayFileName(QFileInfo(storedFileName).fileName()).trimmed();
    return shown.isEmpty() ? QStringLiteral("Tunelix.mp3") : shown + QStringLiteral(".mp3");
}

} // namespace tunelix::client
