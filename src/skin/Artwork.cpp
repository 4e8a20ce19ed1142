#include "skin/Artwork.h"

#include "skin/Translations.h"

#include <QFile>
#include <QGuiApplication>

namespace tunelix::skin {

QPixmap artwork(const QString &name)
{
    // A picture that carries words has an English drawing of its own.
    QString base = QStringLiteral(":/artwork/") + name;
    if (installedLanguage() == Language::English) {
        const QString english = QStringLiteral(":/artwork/en/") + name;
        if (QFile::exists(english + QStringLiteral(".png")))
            base = english;
    }
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (ratio > 1.0) {
        const QString twice = base + QStringLiteral("@2x.png");
        if (QFile::exists(twice)) {
            QPixmap pm(twice);
            pm.setDevicePixelRatio(2.0);
            return pm;
        }
    }
    return QPixmap(base + QStringLiteral(".png"));
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/icons/tunelix-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace tunelix::skin

namespace tunelix::skin {

QFont uiFont(int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies(
        { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans") });
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace tunelix::skin
