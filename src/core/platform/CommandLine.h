#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QCommandLineOption;
class QCommandLineParser;

namespace tunelix {

// The project's version ("0.1.0"), as every program and tool reports it.
QString projectVersion();

// For the two programs, which read no options: answers --help/-h and --version/-v on
// stdout before any application object, window or single-instance check exists, so that
// they also work without a display. `usage` is the help text after the usage line.
// Returns the exit status when one of them was asked for; none otherwise (every other
// argument is left to Qt, as before).
std::optional<int> answerHelpOrVersion(int argc, char **argv, const char *program, const QString &usage);

// A whole number in [min, max] written in decimal: digits with an optional leading '-',
// nothing else (no spaces, sign '+', fraction or exponent). None when the text is not
// one or lies outside the range.
std::optional<qint64> parseWholeNumber(const QString &text, qint64 min, qint64 max);

// The value of a numeric option of a command-line tool (its default when not given).
// A value that parseWholeNumber refuses prints "<tool>: --name takes a whole number from
// min to max, not "text"" on stderr and returns none: the tool then ends with status 2.
// QCommandLineParser::process() for a command-line tool, except that an argument that
// does not parse (an unknown option, a missing value) ends the tool with status 2, as
// every other argument it refuses does, rather than 1. --help and --version are answered
// and end the program with status 0. Returns the exit status when the tool must end.
std::optional<int> processArguments(QCommandLineParser &parser, const QStringList &arguments);

std::optional<qint64> numberOption(
    const QCommandLineParser &parser, const QCommandLineOption &option, qint64 min, qint64 max);

} // namespace tunelix
