/*
 * Shared command-line handling. The programs answer --help and --version by scanning argv by hand.
 * The tools use QCommandLineParser through processArguments and read numeric options through
 * numberOption, which relies on parseWholeNumber's strict decimal check. The build must define
 * TUNELIX_VERSION, or compilation stops.
 */
#include "platform/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#ifndef TUNELIX_VERSION
#error "TUNELIX_VERSION is set by the build"
#endif

namespace tunelix {

QString projectVersion() { return QStringLiteral(TUNELIX_VERSION); }

std::optional<int> answerHelpOrVersion(int argc, char **argv, const char *program, const QString &usage)
{
    // The first help or version argument found wins; comparison is exact, so "--help=x" matches
    // neither.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("Usage: %s\n\n%s\n\nOptions:\n  -h, --help     Displays this help.\n"
                        "  -v, --version  Displays version information.\n",
                program, usage.toLocal8Bit().constData());
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::printf("%s %s\n", program, TUNELIX_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<qint64> parseWholeNumber(const QString &text, qint64 min, qint64 max)
{
    // A lone "-" leaves no digits and is refused, while "-0" passes as 0.
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const qsizetype digits = text.size() - digitsFrom;
    // 18 digits always fit in qint64, so toLongLong cannot overflow below.
    if (digits < 1 || digits > 18)
        return std::nullopt;
    // Each character after the optional sign must be an ASCII digit, so "12a" and " 5" are refused
    // here.
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // The range is inclusive: with min 1 and max 10, "10" passes and "11" does not.
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<qint64> numberOption(
    const QCommandLineParser &parser, const QCommandLineOption &option, qint64 min, qint64 max)
{
    const QString text = parser.value(option);
    if (const auto value = parseWholeNumber(text, min, max))
        return value;
    // The option's last name is shown, so an option named both "p" and "port" prints "--port".
    std::fprintf(stderr, "%s: --%s takes a whole number from %lld to %lld, not \"%s\"\n",
        qPrintable(QCoreApplication::applicationName()), qPrintable(option.names().constLast()),
        static_cast<long long>(min), static_cast<long long>(max), qPrintable(text));
    return std::nullopt;
}

std::optional<int> processArguments(QCommandLineParser &parser, const QStringList &arguments)
{
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s: %s (see --help)\n", qPrintable(QCoreApplication::applicationName()),
            qPrintable(parser.errorText()));
        // A parse error gives status 2, the same status a refused numeric value leads to.
        return 2;
    }
    // The help and version options must be registered on the parser under these names for these
    // checks to find them.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0); // ends the program
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion(); // ends the program
    return std::nullopt;
}

} // namespace tunelix
