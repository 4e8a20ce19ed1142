// tunelix-get: downloads catalogue rows with the client's transfer engine, without windows.
//   tunelix-get [options] FILEID...   those rows
//   tunelix-get [options] --all       every row, highest FileID first: missing files are
//                                     downloaded, present ones checked against their MD5;
//                                     ends with a one-line summary
// Up to --jobs files (default 5) are downloaded at the same time.
// Exit status 0 only when every requested file is present and verified; 1 when one is
// not (or --all finds no rows at all); 2 for arguments that make no sense.
#include "GetRunner.h"
#include "catalogue/TxDataModule.h"
#include "platform/CommandLine.h"
#include "platform/ProgramFolder.h"
#include "platform/TerminalText.h"
#include "settings/RunSettings.h"
#include "transfer/TransferEngine.h"
#include "transfer/TransmitManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <unistd.h>

#include <climits>
#include <cstdio>

using namespace tunelix;

// Checks the arguments, builds the engine settings and runner options, queues the requested rows,
// and runs the event loop until the runner reports that every row is settled.
int main(int argc, char *argv[])
{
    // The runner needs an event loop: engine events and its first fill() arrive as queued calls.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tunelix-get"));
    QCoreApplication::setApplicationVersion(projectVersion());
    // The environment is read here, once (TUNELIX_CA_FILE is all this tool uses of it).
    const RunSettings environment = RunSettings::fromEnvironment(QProcessEnvironment::systemEnvironment());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Downloads catalogue files into the program folder's Ring folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILEID"), QStringLiteral("catalogue rows to download"), QStringLiteral("[FILEID...]"));
    const QCommandLineOption all(QStringLiteral("all"),
        QStringLiteral("Download every missing file and check every present one against its MD5."));
    const QCommandLineOption folderOpt(QStringLiteral("folder"),
        QStringLiteral("Program folder to use instead of this program's."), QStringLiteral("DIR"));
    // Defaults are given as text and go through numberOption's range check like any value given.
    const QCommandLineOption attemptsOpt(QStringLiteral("attempts"),
        QStringLiteral("Starts per file before giving up (default 3)."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption inactivityOpt(QStringLiteral("inactivity-ms"),
        QStringLiteral("Stop a download that completes no segment for this long "
                       "(default 15000)."),
        QStringLiteral("MS"), QStringLiteral("15000"));
    const QCommandLineOption stallOpt(QStringLiteral("stall-seconds"),
        QStringLiteral("Fail a request after this many seconds without data "
                       "(default 30)."),
        QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption agentOpt(QStringLiteral("user-agent"),
        QStringLiteral("User-Agent to send (benchmarks tell runs apart by it)."), QStringLiteral("TEXT"));
    const QCommandLineOption endGameOpt(QStringLiteral("end-game-take-over"),
        QStringLiteral("Let a worker without a free segment take over a slow "
                       "worker's last one (benchmark comparison)."));
    const QCommandLineOption pauseOpt(QStringLiteral("segment-pause-ms"),
        QStringLiteral("A worker's pause after each segment; 0 (the default) only yields the processor."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption jobsOpt(QStringLiteral("jobs"),
        QStringLiteral("Files downloaded at the same time (default 5), each with its own workers."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"), QStringLiteral("Only report failures."));
    parser.addOptions(
        { all, folderOpt, attemptsOpt, inactivityOpt, stallOpt, agentOpt, endGameOpt, pauseOpt, jobsOpt, quietOpt });
    // A status here means the arguments already ended the run (help, version, or an unknown
    // option), and it is returned as is.
    if (const auto status = processArguments(parser, QCoreApplication::arguments()))
        return *status;

    const QStringList ids = parser.positionalArguments();
    // True both when FILEIDs and --all are given together and when neither is given: either way
    // the request is refused.
    if (parser.isSet(all) == !ids.isEmpty()) {
        std::fprintf(stderr, "tunelix-get: give FILEIDs or --all\n");
        return 2;
    }
    std::vector<qint32> fileIds;
    for (const QString &text : ids) {
        // Any whole number in int's range is taken as given; an ID with no catalogue row is
        // reported later, at run time.
        const auto id = parseWholeNumber(text, INT_MIN, INT_MAX);
        if (!id) {
            std::fprintf(stderr, "tunelix-get: \"%s\" is not a FileID\n", qPrintable(text));
            return 2;
        }
        fileIds.push_back(qint32(*id));
    }
    // A value that does not parse must never quietly become 0 (a stall limit of 0 would
    // switch the stall protection off).
    const auto attempts = numberOption(parser, attemptsOpt, 1, 1000);
    const auto inactivityMs = numberOption(parser, inactivityOpt, 1, 86'400'000);
    const auto stallSeconds = numberOption(parser, stallOpt, 1, 86'400);
    // Only the segment pause may be 0; every other number must be at least 1.
    const auto segmentPauseMs = numberOption(parser, pauseOpt, 0, 60'000);
    const auto jobs = numberOption(parser, jobsOpt, 1, 64);
    // Any value that failed to parse or fell outside its range ends the run with status 2, before
    // the catalogue is opened.
    if (!attempts || !inactivityMs || !stallSeconds || !segmentPauseMs || !jobs)
        return 2;
    // A line break would end the header and start one of the caller's choosing.
    if (hasControlCharacter(parser.value(agentOpt))) {
        std::fprintf(stderr, "tunelix-get: --user-agent must not hold a line break or other control character\n");
        return 2;
    }
    const ProgramFolder folder
        = parser.isSet(folderOpt) ? ProgramFolder(parser.value(folderOpt)) : ProgramFolder::ofRunningProgram();
    // A missing catalogue counts as a wrong argument (status 2), not as a failed download.
    if (!QFileInfo::exists(folder.catalogueDatabase())) {
        std::fprintf(stderr, "tunelix-get: no catalogue at %s\n", qPrintable(folder.catalogueDatabase()));
        return 2;
    }
    // The Ring folder is created up front if it is missing; the result of mkpath is not checked.
    QDir().mkpath(folder.ringFolder());

    transfer::EngineSettings settings;
    settings.caFile = environment.caFile;
    // The range checks above keep these casts exact: 86,400,000 fits in 32 bits.
    settings.inactivityTimeoutMs = std::uint32_t(*inactivityMs);
    settings.stallSeconds = long(*stallSeconds);
    settings.endGameTakeOver = parser.isSet(endGameOpt);
    settings.segmentPauseMs = int(*segmentPauseMs);
    // Without --user-agent, the settings' own default stays.
    if (parser.isSet(agentOpt))
        settings.userAgent = parser.value(agentOpt).toUtf8();

    get::GetOptions options;
    options.attempts = int(*attempts);
    options.jobs = int(*jobs);
    // A terminal gets one redrawn progress line; a pipe or file gets plain lines.
    options.progressBar = ::isatty(STDOUT_FILENO);
    options.quiet = parser.isSet(quietOpt);

    int status = 0;
    try {
        // The catalogue and runner live inside the try block, so a throw while opening or reading
        // them gives status 1. The runner, declared last, is destroyed first, and its destructor
        // stops the engines while the catalogue still exists.
        catalogue::TTxDataModule data(folder.catalogueDatabase());
        get::GetRunner runner(settings, data, folder.ringFolder(), options);
        int rows = 0;
        if (parser.isSet(all)) {
            // In the order automatic download walks; a present file is checked, not fetched.
            for (const catalogue::CatalogueRow &row : data.rowsAtOrBelow(INT_MAX, INT_MAX)) {
                runner.add(row);
                ++rows;
            }
            // An empty catalogue ends with status 1 before any engine starts.
            if (rows == 0) {
                std::fprintf(stderr,
                    "tunelix-get: the catalogue %s has no rows: nothing to download "
                    "(the updater has not merged any catalogue into it)\n",
                    qPrintable(folder.catalogueDatabase()));
                return 1;
            }
        } else {
            for (const qint32 id : fileIds) {
                // A missing row is reported by run() before any download starts and counts as a
                // failure, so the exit status becomes 1.
                if (const auto row = data.readRow(id))
                    runner.add(*row);
                else
                    runner.addMissing(id, QStringLiteral("no such row in the catalogue"));
            }
        }
        // finished() comes from fill(), which run() queues, so it can only be emitted once
        // app.exec() is running and quit() takes effect.
        QObject::connect(&runner, &get::GetRunner::finished, &app, &QCoreApplication::quit);
        runner.run();
        app.exec();
        // Stops the progress timer and every engine once the loop has ended.
        runner.shutdown();
        // Any failure, including a FileID with no row, gives status 1.
        status = runner.failures() ? 1 : 0;
        // Only --all prints a summary: every row added, how many were verified, how many failed,
        // and then each failure line.
        if (parser.isSet(all)) {
            std::printf("%d rows in the catalogue, %d ringtones downloaded and verified, %d failed\n", rows,
                runner.succeeded(), runner.failures());
            for (const QString &line : runner.failureLines())
                std::printf("  failed: %s\n", qPrintable(line));
        }
    } catch (const std::exception &e) {
        // Exceptions from opening the catalogue or reading rows end with status 1.
        std::fprintf(stderr, "tunelix-get: %s\n", e.what());
        status = 1;
    }
    return status;
}
