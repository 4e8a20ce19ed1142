// The client's main window over a large catalogue: time from process start to the
// first painted grid, peak memory, the time of each page while scrolling the list from
// top to bottom, the jump to the last row, and searches from the key press to the
// painted result beside a plain LIKE scan of the same names.
//
//   client_window_bench make DIR [ROWS]   writes DIR/local.mdb with ROWS rows (100000)
//   client_window_bench run DIR           (offscreen unless QT_QPA_PLATFORM says otherwise)
//
// Goals: first paint <= 300 ms, peak memory <= 100 MB (both within 20 % of the figures
// at 10,000 rows), no page over 16 ms, a search answered in <= 100 ms.
#include "BenchProcess.h"
#include "catalogue/CatalogueDatabase.h"
#include "catalogue/CatalogueWriter.h"
#include "catalogue/TxDataModule.h"
#include "client/CatalogueGrids.h"
#include "client/ClientContext.h"
#include "client/MainFrm.h"
#include "skin/FixedRowGrid.h"
#include "support/WindowStandIns.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlQuery>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

using namespace tunelix;

namespace {

// Milliseconds since this process started, from the kernel's start time (10 ms steps).
double msSinceProcessStart()
{
    // Reads the whole stat line. The process's start time, in clock ticks since boot, is set
    // against the boot-time clock, so the age includes loading and initialisation before main.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (starttime) counts from the end of the command name in parentheses.
    const auto close = text.rfind(')');
    unsigned long long startTicks = 0;
    {
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        // Counting from 3 makes the 20th token read field 22. A short line leaves startTicks at 0.
        for (int i = 3; i <= 22 && rest >> field; ++i) {
            if (i == 22)
                startTicks = std::stoull(field);
        }
    }
    timespec now {};
    // CLOCK_BOOTTIME counts from the same boot as starttime, time suspended included.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    // With a start at 12345 ticks and 100 ticks a second, the start is 123450 ms after boot; a
    // clock reading of 123700 ms gives 250 ms.
    return nowMs - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

// Rebuilds the file from scratch and inserts in batches of 5000 rows, so memory while writing
// stays at one batch whatever the row count.
int make(const QString &dir, int rows)
{
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/local.mdb");
    QFile::remove(path);
    catalogue::CatalogueDatabase::create(path);
    catalogue::CatalogueDatabase db(path, {});
    std::vector<catalogue::CatalogueRow> batch;
    for (int id = 1; id <= rows; ++id) {
        catalogue::CatalogueRow row;
        row.fileId = id;
        // Both %1 markers take the id, so every name holds it twice, beside the Chinese and
        // English words the searches below look for.
        row.fileName = QStringLiteral("[Tunelix]铃声 %1 - Ringtone number %1.mp3").arg(id);
        row.songLength = 15 + id % 50;
        row.starLv = id % 4;
        row.fileSize = 200000 + id;
        row.fileType = 1;
        for (auto &link : row.webLinks)
            link = QStringLiteral("encoded-link-%1").arg(id);
        row.md5Code = QStringLiteral("%1").arg(id, 32, 16, QLatin1Char('0'));
        row.fileState = id % 3 == 0 ? 1 : 0;
        // Each block of 1000 ids shares a book number, starting at 1.
        row.bookId = 1 + id / 1000;
        row.isNew = id > rows - 500 ? 1 : 0;
        batch.push_back(std::move(row));
        if (batch.size() == 5000) {
            catalogue::insertRows(db.db(), batch);
            batch.clear();
        }
    }
    // Writes the remainder: 12345 rows leave 2345 after two full batches.
    if (!batch.empty())
        catalogue::insertRows(db.db(), batch);
    std::printf("wrote %d rows to %s\n", rows, qPrintable(path));
    return 0;
}

// Times each phase from process start, waits for the list's first paint, then scrolls, jumps to
// the end and runs each search, printing as it goes. The exit code checks only first paint, pages
// over 16 ms and peak memory.
int run(const QString &dir)
{
    // Time spent before run, on loading and building the application object.
    const double atRun = msSinceProcessStart();
    ProgramFolder folder(dir);
    client::ClientContext context(folder);
    catalogue::TTxDataModule data(folder.catalogueDatabase());
    // The window alone: no player, no engine.
    test::StandInPlayback playback;
    test::StandInDownloads downloads;
    client::TmainFrm mainFrm(context, data, playback, downloads);
    const double built = msSinceProcessStart();
    // The gap up to here is printed as the catalogue read.
    mainFrm.FormCreate();
    const double created = msSinceProcessStart();

    bool painted = false;
    // Sets the flag on any Paint event the list's viewport receives, and returns false so the
    // paint still happens.
    struct PaintWatch : QObject
    {
        bool *painted;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                *painted = true;
            return false;
        }
    } watch;
    watch.painted = &painted;
    mainFrm.grids().list()->viewport()->installEventFilter(&watch);
    mainFrm.show();
    QElapsedTimer guard;
    guard.start();
    // Events are processed in 5 ms slices until the paint arrives, giving up after 30 s of wall
    // time.
    while (!painted && guard.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstPaint = msSinceProcessStart();
    const double firstPaintCpu = bench::cpuMs();
    if (!painted) {
        std::fprintf(stderr, "the grid never painted\n");
        return 1;
    }
    const int rows = data.qry1()->recordCount();

    // Scroll a page at a time, repainting the three grids each time.
    QScrollBar *bar = mainFrm.grids().list()->verticalScrollBar();
    std::vector<double> pages;
    double worstCpu = 0;
    int overCpu = 0;
    QElapsedTimer t;
    // CPU time of the GUI thread alone, so work on other threads doesn't count towards a page.
    auto threadCpuMs = [] {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    // setValue clamps at the maximum, so the last step lands on it and ends the loop.
    while (bar->value() < bar->maximum()) {
        const double cpuBefore = threadCpuMs();
        t.start();
        bar->setValue(bar->value() + bar->pageStep());
        // repaint paints at once rather than queueing, so the timer covers the painting of all
        // three grids, not just the scroll.
        mainFrm.grids().newMarks()->viewport()->repaint();
        mainFrm.grids().downloadMarks()->viewport()->repaint();
        mainFrm.grids().list()->viewport()->repaint();
        pages.push_back(t.nsecsElapsed() / 1e6);
        const double cpu = threadCpuMs() - cpuBefore;
        worstCpu = std::max(worstCpu, cpu);
        overCpu += cpu > 16.0 ? 1 : 0;
    }
    std::vector<double> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    const double mean = pages.empty() ? 0 : std::accumulate(pages.begin(), pages.end(), 0.0) / pages.size();
    // The 99th percentile by index: with 150 pages, 150*99/100 = 148, the second-largest time.
    const double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    const double worst = sorted.empty() ? 0 : sorted.back();
    // The pass or fail count uses wall time. The CPU count above is printed beside it for runs on
    // a loaded machine.
    const int over = static_cast<int>(std::count_if(pages.begin(), pages.end(), [](double ms) { return ms > 16.0; }));

    std::printf("rows                      %d\n", rows);
    std::printf("phases                    application %.0f, window built %.0f, catalogue read %.0f ms\n", atRun,
        built - atRun, created - built);
    std::printf("first painted grid        %.0f ms after process start (goal <= 300)\n", firstPaint);
    std::printf("  of which CPU time        %.0f ms (user + system)\n", firstPaintCpu);
    std::printf("pages scrolled            %zu (%d rows each)\n", pages.size(), bar->pageStep());
    std::printf(
        "time per page             mean %.2f ms, p99 %.2f ms, worst %.2f ms (goal: none over 16)\n", mean, p99, worst);
    std::printf(
        "pages over 16 ms          %d (by CPU time of the GUI thread: %d, worst %.2f ms)\n", over, overCpu, worstCpu);
    const long peakKb = bench::peakRssKb();
    std::printf("peak memory               %.1f MB (goal <= 100)\n", peakKb / 1024.0);

    // The End key in the list: the last row current and painted.
    painted = false;
    t.start();
    {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        // sendEvent delivers the key synchronously, so the current row has already moved when the
        // repaint runs, and the time covers both steps.
        QCoreApplication::sendEvent(mainFrm.grids().list(), &end);
    }
    mainFrm.grids().list()->viewport()->repaint();
    // currentIndex is zero-based, so the last of 100000 rows prints as row 100000.
    std::printf("End key to painted grid   %.2f ms (row %d of %d current)\n", t.nsecsElapsed() / 1e6,
        data.qry1()->currentIndex() + 1, data.qry1()->recordCount());

    // Searches typed into the search box: Return pressed, then the grid painted.
    const char *terms[] = { "铃", "声", "Ri", "zz", "x", "'", "%", "_", "number 12345", "铃声 9999",
        "RINGTONE NUMBER 5000 ", "no such name", "ringtone" };
    catalogue::CatalogueDatabase plain(folder.catalogueDatabase(), {});
    std::printf("search (key press to painted grid; beside it a plain LIKE scan counting the same names)\n");
    for (const char *term : terms) {
        const QString text = QString::fromUtf8(term);
        // The text is set before the timer starts, so only the Return handling and the paint are
        // measured.
        mainFrm.searchEdit()->setText(text);
        t.start();
        {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(mainFrm.searchEdit(), &enter);
        }
        mainFrm.grids().list()->viewport()->repaint();
        const double searchMs = t.nsecsElapsed() / 1e6;
        // How many rows were loaded by the first paint; the rest arrive while the loop below turns
        // the event loop.
        const int shown = data.qry1()->loadedCount();
        // The rest of the matches come from the event loop; the GUI thread's longest turn
        // meanwhile is the stall a user could feel.
        double longestTurn = 0;
        // Each processEvents call is one turn; the longest is kept, and the total runs until
        // searching stops.
        while (data.qry1()->searching()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestTurn = std::max(longestTurn, turn.nsecsElapsed() / 1e6);
        }
        const double allMs = t.nsecsElapsed() / 1e6;
        const int found = data.qry1()->recordCount();

        // Backslash is escaped first, so the backslashes added for % and _ aren't doubled. "%"
        // becomes "\%", and the pattern "%\%%" counts names containing a percent sign; trimming
        // drops one term's trailing space.
        QString escaped = text.trimmed();
        escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        escaped.replace(QStringLiteral("%"), QStringLiteral("\\%"));
        escaped.replace(QStringLiteral("_"), QStringLiteral("\\_"));
        // The scan uses its own connection to the same file, apart from the window's module.
        QSqlQuery like(plain.db());
        // SQLite's LIKE folds case for ASCII letters, so "RINGTONE" still matches.
        like.prepare(QStringLiteral("select count(*) from RngFileInfo where FileName like ? escape '\\'"));
        like.addBindValue(QString(QStringLiteral("%") + escaped + QStringLiteral("%")));
        t.start();
        like.exec();
        // -1 marks a query that returned no row.
        const int likeCount = like.next() ? like.value(0).toInt() : -1;
        const double likeMs = t.nsecsElapsed() / 1e6;
        std::printf("  %-24s painted %7.1f ms (%7d rows), all %7.1f ms (%7d rows, longest turn %5.1f ms)   LIKE scan "
                    "%7.1f ms (%7d rows)\n",
            qPrintable(QLatin1Char('"') + text + QLatin1Char('"')), searchMs, shown, allMs, found, longestTurn, likeMs,
            likeCount);
    }
    mainFrm.searchEdit()->clear();
    // Search and End-key times are only printed. Exit 3 marks a miss among the three goals
    // checked.
    return firstPaint <= 300 && over == 0 && peakKb <= 100 * 1024 ? 0 : 3;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is chosen when QApplication is constructed, so the variable is set before it; a
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args[1] == QStringLiteral("make"))
        return make(args[2], args.size() >= 4 ? args[3].toInt() : 100000);
    try {
        if (args.size() == 3 && args[1] == QStringLiteral("run"))
            return run(args[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Exit 1 marks a failure raised by run; 2 marks unrecognised arguments.
    std::fprintf(stderr, "usage: client_window_bench make DIR [ROWS] | run DIR\n");
    return 2;
}
