// tunelix-publish: makes or extends a release folder for a static HTTP server.
//
//   tunelix-publish --book N --source DIR --release DIR --mirror URL [--mirror URL ...]
//                   [--page-mirror URL ...] [--update-base URL] [--format xml|adtg]
#include "platform/CommandLine.h"
#include "publish/Publisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <climits>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunelix-publish"));
    QCoreApplication::setApplicationVersion(tunelix::projectVersion());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a release folder: the ringtones of one book, its daily catalogue file and the manifest ver.xml."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption book(QStringLiteral("book"), QStringLiteral("Book number (1 or more)."), QStringLiteral("N"));
    const QCommandLineOption source(QStringLiteral("source"), QStringLiteral("Folder of MP3 files."), QStringLiteral("DIR"));
    const QCommandLineOption release(QStringLiteral("release"), QStringLiteral("Release folder."), QStringLiteral("DIR"));
    const QCommandLineOption mirror(QStringLiteral("mirror"), QStringLiteral("Base address of a mirror (repeatable)."),
                                    QStringLiteral("URL"));
    const QCommandLineOption pageMirror(QStringLiteral("page-mirror"),
                                        QStringLiteral("Base address of a mirror given as link pages (repeatable)."),
                                        QStringLiteral("URL"));
    const QCommandLineOption updateBase(QStringLiteral("update-base"),
                                        QStringLiteral("Base address of the daily files in the manifest."),
                                        QStringLiteral("URL"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("Form of the daily file and ver.xml: xml (default) or adtg "
                                                   "(the binary form ADO saves by default)."),
                                    QStringLiteral("xml|adtg"), QStringLiteral("xml"));
    parser.addOptions({book, source, release, mirror, pageMirror, updateBase, format});
    parser.process(app);

    if (!parser.isSet(book) || !parser.isSet(source) || !parser.isSet(release)) {
        std::fprintf(stderr, "tunelix-publish: --book, --source and --release are needed (see --help)\n");
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tunelix-publish: unexpected argument \"%s\" (see --help)\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (parser.values(book).size() > 1) {
        std::fprintf(stderr, "tunelix-publish: give one --book\n");
        return 2;
    }
    const auto bookNumber = tunelix::numberOption(parser, book, 1, INT_MAX);
    if (!bookNumber)
        return 2;
    tunelix::publish::PublishOptions options;
    options.book = int(*bookNumber);
    options.sourceFolder = parser.value(source);
    options.releaseFolder = parser.value(release);
    options.mirrors = parser.values(mirror);
    options.pageMirrors = parser.values(pageMirror);
    options.updateBase = parser.value(updateBase);
    if (parser.value(format) == QLatin1String("adtg")) {
        options.form = tunelix::publish::PublishOptions::Form::Binary;
    } else if (parser.value(format) != QLatin1String("xml")) {
        std::fprintf(stderr, "tunelix-publish: --format is xml or adtg\n");
        return 2;
    }
    try {
        const auto result = tunelix::publish::publishRelease(options);
        std::printf("book %d: %d new rows", options.book, result.added);
        if (result.added > 0)
            std::printf(" (FileID %d to %d)", result.firstNewFileId, result.lastNewFileId);
        std::printf(", %d changed rows\n", result.changed);
    } catch (const tunelix::publish::PublishError &e) {
        std::fprintf(stderr, "tunelix-publish: %s\n", e.what());
        return 1;
    }
    return 0;
}
