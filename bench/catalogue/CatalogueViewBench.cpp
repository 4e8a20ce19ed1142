// Opens the client's view of a large catalogue with its sort, then applies a search
// filter, beside the sqlite3 command-line tool running the same select on the same file.
//
//   catalogue_view_bench [--rows N] [--runs K] [--db PATH]
//
// Prints milliseconds (median of K runs) and the peak resident memory of this process.
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueWriter.h"
#include "catalogue/TxDataModule.h"
#include "extlib/LinkCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tunelix;

namespace {

// VmHWM of this process image (getrusage's maximum survives exec, so it would count
// the building parent).
long peakRssKb()
{
    // Reads VmHWM, the kernel's high-water mark of resident memory for the current process image.
    // It returns 0 when the status file can't be opened or holds no such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The value follows the tag after padding and is in kB, so "VmHWM:   51200 kB" gives 51200
        // once trimmed and split on spaces.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Takes the vector by value, so sorting leaves the caller's samples in run order. For an even
// count it picks the upper middle, so 4, 1, 3, 2 gives 3; runs is at least 1, so the vector is
// never empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Creates the schema and then writes every row in a single batch, so the whole set is held in
// memory while building. Each field cycles on the id, so the same row count always gives the same
// file.
void buildCatalogue(const QString &path, int rows)
{
    catalogue::CatalogueDatabase::create(path);
    catalogue::CatalogueDatabase db(path, {});
    std::vector<catalogue::CatalogueRow> batch;
    const char *words[] = { "Sunrise", "Rain", "夜曲", "Don't Stop", "Morning", "Bell", "Echo", "River" };
    for (int id = 1; id <= rows; ++id) {
        catalogue::CatalogueRow row;
        row.fileId = id;
        // The name takes one of eight words by id modulo 8, plus the id, so id 9 gives "Rain
        // 9.mp3" after the prefix. Ids divisible by 8 carry "Sunrise", which the filter below
        // searches for.
        row.fileName = QStringLiteral("[Tunelix]%1 %2.mp3").arg(QString::fromUtf8(words[id % 8])).arg(id);
        row.songLength = 20 + id % 200;
        row.starLv = id % 5;
        row.fileSize = 100000 + id;
        row.fileType = 1;
        // One key per row is shared by its three links, whose addresses differ in their host
        // number and carry the id in their path.
        const QByteArray key = extlib::linkKey(id);
        for (int l = 0; l < 3; ++l) {
            const QByteArray address = QByteArray("http://127.0.0.")
                                           .append(QByteArray::number(l + 1))
                                           .append("/Ring/")
                                           .append(QByteArray::number(id))
                                           .append(".mp3");
            row.webLinks[static_cast<size_t>(l)] = QString::fromLatin1(extlib::encodeLink(address, key));
        }
        // The id written as 32 zero-padded hex digits, so id 255 ends in "ff" and every row gets a
        // distinct code of fixed length.
        row.md5Code = QStringLiteral("%1").arg(id, 32, 16, QLatin1Char('0'));
        row.fileState = id % 3 == 0 ? 1 : 0;
        row.bookId = id / 1000;
        // Only the last 500 ids are new: with 100000 rows, ids 99501 to 100000.
        row.isNew = id > rows - 500 ? 1 : 0;
        row.lastDateTime = QStringLiteral("2026-12-01T10:00:00");
        batch.push_back(std::move(row));
    }
    catalogue::insertRows(db.db(), batch);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rows = 100000;
    int runs = 5;
    QString dbPath;
    const QStringList args = QCoreApplication::arguments();
    // Arguments are read as flag and value pairs, so a trailing flag without a value is ignored. A
    // rows value that isn't a number reads as 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--rows"))
            rows = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--db"))
            dbPath = args[i + 1];
    }

    // The directory lives until main returns, which is after the measuring child below has
    // finished, so the built file is still there for it.
    QTemporaryDir dir;
    if (dbPath.isEmpty())
        dbPath = dir.filePath(QStringLiteral("local.mdb"));
    if (!QFile::exists(dbPath)) {
        std::printf("building a catalogue of %d rows at %s\n", rows, qPrintable(dbPath));
        buildCatalogue(dbPath, rows);
        // Measure in a fresh process, so that building leaves nothing in the peak memory.
        std::fflush(stdout);
        // The child finds the file already there and goes straight to measuring. Its output
        // reaches this terminal and its exit code becomes ours; the row count isn't passed because
        // the child only reads.
        return QProcess::execute(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--db"), dbPath, QStringLiteral("--runs"), QString::number(runs) });
    }
    // Taken before any view is opened, so the final figure can be set against the cost of the
    // application and the connection alone.
    const long rssBefore = peakRssKb();

    std::vector<double> viewMs, filterMs, cliMs;
    int shown = 0, matched = 0;
    // Interleave our view and the command-line tool so that both see the same cache state.
    for (int run = 0; run < runs; ++run) {
        {
            QElapsedTimer t;
            t.start();
            QProcess cli;
            cli.setStandardOutputFile(QProcess::nullDevice());
            // The timer covers starting the tool, running its query and writing every row to the
            // null device, so this side pays a process launch that the view does not.
            cli.start(QStringLiteral("sqlite3"),
                { dbPath, QStringLiteral("select * from RngFileInfo where 1=1 order by FileID desc;") });
            cli.waitForFinished(-1);
            cliMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        // A new module each run, constructed outside the timer, so only opening the view is timed.
        catalogue::TTxDataModule data(dbPath);
        QElapsedTimer t;
        t.start();
        data.openView(catalogue::TTxDataModule::allRowsStatement());
        viewMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        // Only the last run's counts are printed.
        shown = data.qry1()->recordCount();

        t.restart();
        // The time covers setting the text and switching the filter on; the matched count is read
        // after the timer stops.
        data.qry1()->setFilterText(QStringLiteral("sunrise 9"));
        data.qry1()->setFiltered(true);
        filterMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        matched = data.qry1()->recordCount();
    }

    const double view = median(viewMs), cli = median(cliMs), filter = median(filterMs);
    std::printf("rows %d, runs %d (medians)\n", shown, runs);
    std::printf("open view + sort : %8.1f ms\n", view);
    // The goals are only printed here; the exit code is 0 whatever the figures.
    std::printf("sqlite3 CLI      : %8.1f ms   (view / CLI = %.2f, goal <= 2)\n", cli, view / cli);
    std::printf("search filter    : %8.1f ms   (%d rows match, goal <= 100 ms)\n", filter, matched);
    // VmHWM now spans every run of the view and the filter; the sqlite3 tool runs in its own
    // process and is not counted here.
    std::printf("peak RSS         : %8.1f MB   (%.1f MB before the first view; goal <= 100 MB)\n",
        static_cast<double>(peakRssKb()) / 1024.0, static_cast<double>(rssBefore) / 1024.0);
    return 0;
}
