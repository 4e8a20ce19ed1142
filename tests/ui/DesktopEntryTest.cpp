// scripts/install-desktop-entry.sh puts the client where a Linux desktop finds it: the
// entry names the icon "tunelix", which lies in hicolor in every drawn size and as a
// scalable SVG made of shapes (not a picture wrapped in SVG).
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, InstallsTheIconInEverySizeAndScalable)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString icons = QStringLiteral(TUNELIX_SOURCE_DIR "/artwork/icons");
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"),
        { QStringLiteral(TUNELIX_SOURCE_DIR "/scripts/install-desktop-entry.sh"), data.path(), icons });
    ASSERT_TRUE(script.waitForFinished(tunelix::test::kPatienceMs));
    ASSERT_EQ(script.exitCode(), 0);

    QFile entry(data.filePath(QStringLiteral("applications/tunelix.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')).contains(QStringLiteral("Icon=tunelix")));

    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        const QImage icon(data.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/tunelix.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }

    QFile svg(data.filePath(QStringLiteral("icons/hicolor/scalable/apps/tunelix.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << "no scalable icon";
    QXmlStreamReader xml(&svg);
    int shapes = 0;
    bool viewBox = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("svg"))
            viewBox = xml.attributes().value(QLatin1String("viewBox")) == QLatin1String("0 0 256 256");
        EXPECT_NE(name, QLatin1String("image")) << "a picture inside the SVG";
        if (name == QLatin1String("ellipse") || name == QLatin1String("line") || name == QLatin1String("polygon"))
            ++shapes;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(viewBox);
    EXPECT_GE(shapes, 4); // the disc, its sheen and the note
}

} // namespace
