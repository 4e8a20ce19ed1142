// Writes the program folder the README's screenshots are taken of: a small sample
// catalogue, the skin and one playable ringtone. scripts/screenshots.sh copies the
// programs into it and photographs the real client on its own X desktop.
//
//   tunelix-sample-folder DIR SKINDIR
#include "support/CatalogueBuilder.h"
#include "support/Mp3Fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace tunelix;

namespace {

void copySkin(const QString &from, const QString &to)
{
    const QDir root(QFileInfo(from).absoluteFilePath());
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QStringLiteral("/skin/") + root.relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        QFile::copy(file, target);
    }
}

std::vector<catalogue::CatalogueRow> sampleCatalogue()
{
    const char *names[] = {
        "[Tunelix]月亮代表我的心.mp3",
        "[Tunelix]茉莉花.mp3",
        "Nokia Tune.mp3",
        "[Tunelix]甜蜜蜜.mp3",
        "Für Elise (Piano).mp3",
        "[Tunelix]童年.mp3",
        "[Tunelix]小苹果.mp3",
        "Canon in D.mp3",
        "[Tunelix]菊花台.mp3",
        "Morning Birds.mp3",
        "[Tunelix]青花瓷.mp3",
        "[Tunelix]后来.mp3",
        "Marimba Classic.mp3",
        "[Tunelix]稻香.mp3",
        "[Tunelix]夜曲.mp3",
        "Retro Phone Ring.mp3",
        "[Tunelix]传奇.mp3",
        "[Tunelix]平凡之路.mp3",
        "Sunrise Alarm.mp3",
        "[Tunelix]告白气球.mp3",
        "Jingle Bells.mp3",
        "[Tunelix]江南.mp3",
        "[Tunelix]光年之外.mp3",
    };
    std::vector<catalogue::CatalogueRow> rows;
    int id = 1000;
    for (const char *name : names) {
        catalogue::CatalogueRow row = test::sampleRow(id, QString::fromUtf8(name));
        row.songLength = 18 + (id * 7) % 40;
        row.starLv = (id * 3) % 4;
        row.fileState = (id % 3 == 0) ? 1 : 0;
        row.isNew = id >= 1016 ? 1 : (id % 4 == 0 ? 0 : -1);
        rows.push_back(row);
        ++id;
    }
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tunelix-sample-folder DIR SKINDIR\n");
        return 2;
    }
    const QString dir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(dir + QStringLiteral("/Ring"));
    copySkin(QString::fromLocal8Bit(argv[2]), dir);
    const QString database = dir + QStringLiteral("/local.mdb");
    for (const char *end : { "", "-wal", "-shm" })
        QFile::remove(database + QLatin1String(end));
    std::vector<catalogue::CatalogueRow> rows = sampleCatalogue();
    // The newest row plays: its file is there.
    rows.back().fileState = 1;
    rows.back().songLength = 24;
    test::writeCatalogue(database, rows);
    test::writeMp3(dir + QStringLiteral("/Ring/") + rows.back().fileName, 24.0, 523.25);
    std::printf("%s\n", qPrintable(dir));
    return 0;
}
