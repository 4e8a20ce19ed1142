// Writes an empty catalogue file: tunelix-mkdb PATH (never over an existing file).
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueError.h"
#include "platform/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunelix-mkdb"));
    QCoreApplication::setApplicationVersion(tunelix::projectVersion());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes an empty catalogue (local.mdb) at PATH. An existing file is never replaced."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("the catalogue file to write"));
    // Unknown options (and so a mistyped --help) end here with a message and status 2,
    // before a file could be named after them; "--" still lets a name begin with '-'.
    if (const auto status = tunelix::processArguments(parser, QCoreApplication::arguments()))
        return *status;
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        std::fprintf(stderr, "tunelix-mkdb: give exactly one PATH (see --help)\n");
        return 2;
    }
    try {
        tunelix::catalogue::CatalogueDatabase::create(args.at(0));
    } catch (const tunelix::catalogue::CatalogueError &e) {
        std::fprintf(stderr, "tunelix-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
