#include "GetRunner.h"

#include "catalogue/TxDataModule.h"
#include "extlib/Md5.h"
#include "platform/TerminalText.h"
#include "transfer/DownloadQueue.h"
#include "transfer/TransmitManager.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace tunelix::get {

using transfer::DownloadOutcome;

namespace {

// A row's size in bytes; none or a negative one counts as nothing.
std::uint64_t rowBytes(const catalogue::CatalogueRow &row)
{
    return std::uint64_t(std::max<qint64>(0, row.fileSize.value_or(0)));
}

} // namespace

GetRunner::GetRunner(const transfer::EngineSettings &settings, catalogue::TTxDataModule &data, QString ringFolder,
    GetOptions options, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_ring(std::move(ringFolder))
    , m_options(options)
    , m_settings(settings)
{
    m_progress.setInterval(m_options.progressBar ? 200 : 1000);
    connect(&m_progress, &QTimer::timeout, this, [this] { showProgress(false); });
}

GetRunner::~GetRunner() { shutdown(); }

void GetRunner::shutdown()
{
    m_progress.stop();
    for (const auto &slot : m_slots)
        slot->engine->shutdown();
}

void GetRunner::add(const catalogue::CatalogueRow &row)
{
    m_rows.push_back(row);
    m_totalBytes += rowBytes(row);
}

void GetRunner::addMissing(qint32 fileId, const QString &why) { m_missing.emplace_back(fileId, why); }

void GetRunner::run()
{
    for (const auto &[id, why] : m_missing) {
        const QString line = QStringLiteral("%1: %2").arg(id).arg(why);
        std::fprintf(stderr, "%s\n", qPrintable(line));
        m_failureLines << line;
        ++m_failures;
    }
    // No more engines than rows to fetch: an idle one would only hold a thread.
    const int jobs = std::clamp(int(m_rows.size()), 1, std::max(1, m_options.jobs));
    // The Ring folder is opened once for the run, not once per engine or per file.
    const auto ring = std::make_shared<HeldFolder>();
    for (int i = 0; i < jobs; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->engine = std::make_unique<transfer::TransferEngine>(m_settings, ring);
        Slot *s = slot.get();
        // Raised on the engine's manager thread: handed over to this thread, never waited for.
        connect(
            &s->engine->events(), &transfer::TransferEvents::downloadCompleted, this,
            [this, s](const QString &md5, quint64) { onCompleted(*s, md5); }, Qt::QueuedConnection);
        connect(
            &s->engine->events(), &transfer::TransferEvents::managerReleased, this,
            [this, s](quint64 generation, DownloadOutcome outcome, const QString &reason) {
                onReleased(*s, generation, outcome, reason);
            },
            Qt::QueuedConnection);
        m_slots.push_back(std::move(slot));
    }
    for (const auto &slot : m_slots)
        slot->engine->startManagerThread();
    m_clock.start();
    m_progress.start();
    QMetaObject::invokeMethod(
        this, [this] { fill(); }, Qt::QueuedConnection);
}

bool GetRunner::busy() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const auto &s) { return s->row.has_value(); });
}

std::optional<catalogue::CatalogueRow> GetRunner::takeRow()
{
    // Two rows naming the same file wait for each other: the file's lock would refuse the
    // second while the first runs.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const bool inFlight = std::any_of(
            m_slots.begin(), m_slots.end(), [&](const auto &s) { return s->row && s->row->fileName == it->fileName; });
        if (inFlight)
            continue;
        catalogue::CatalogueRow row = std::move(*it);
        m_rows.erase(it);
        return row;
    }
    return std::nullopt;
}

void GetRunner::fill()
{
    if (m_filling || m_finished)
        return; // a row settled inside the loop below calls back here
    m_filling = true;
    for (const auto &slot : m_slots) {
        while (!slot->row) {
            auto row = takeRow();
            if (!row)
                break;
            if (settleWithoutDownload(*row))
                continue;
            slot->row = std::move(*row);
            slot->attempt = 0;
            start(*slot);
        }
    }
    m_filling = false;
    if (m_rows.empty() && !busy()) {
        m_finished = true;
        m_progress.stop();
        showProgress(true);
        emit finished();
    }
}

bool GetRunner::settleWithoutDownload(const catalogue::CatalogueRow &row)
{
    const auto path = ringFilePath(m_ring, row.fileName);
    if (!path) {
        fail(row, ringFileNameProblem(row.fileName) + QStringLiteral(", refused"));
        return true;
    }
    if (QFileInfo(*path).isFile()) {
        if (extlib::FileDirectoryMD5(*path) == row.md5Code)
            succeed(row, {});
        else
            fail(row, QStringLiteral("present, but its MD5 differs from the catalogue"));
        return true;
    }
    if (transfer::decodedAddresses(row).isEmpty()) {
        fail(row, QStringLiteral("no usable download address"));
        return true;
    }
    return false;
}

void GetRunner::start(Slot &slot)
{
    ++slot.attempt;
    slot.lastPercent = -1;
    slot.marked.clear();
    std::shared_ptr<transfer::TTransmitManager> started;
    try {
        transfer::startDownload(*slot.engine, *slot.row, m_ring, started);
        slot.generation = started->generation();
    } catch (const std::exception &e) {
        // A manager that became current ends at once (NoMap) and its release counts
        // as this attempt's end.
        if (!m_options.quiet)
            std::fprintf(stderr, "%d: %s\n", slot.row->fileId, e.what());
        slot.generation = started ? started->generation() : 0;
        if (!started) {
            const catalogue::CatalogueRow row = *slot.row;
            slot.row.reset();
            fail(row, QString::fromLocal8Bit(e.what()));
            QMetaObject::invokeMethod(
                this, [this] { fill(); }, Qt::QueuedConnection);
            return;
        }
    }
    if (!m_options.quiet && !m_options.progressBar)
        std::fprintf(stdout, "%d %s: downloading (attempt %d)\n", slot.row->fileId,
            qPrintable(escapedForTerminal(slot.row->fileName)), slot.attempt);
    std::fflush(stdout);
}

void GetRunner::onCompleted(Slot &slot, const QString &md5)
{
    try {
        m_data.markDownloaded(md5);
        slot.marked = md5;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "marking %s downloaded failed: %s\n", qPrintable(md5), e.what());
    }
}

void GetRunner::onReleased(Slot &slot, std::uint64_t generation, DownloadOutcome outcome, const QString &reason)
{
    if (!slot.row || generation != slot.generation)
        return;
    const catalogue::CatalogueRow row = *slot.row;
    const auto path = ringFilePath(m_ring, row.fileName);
    // Completed means the engine checked the whole file's MD5 before renaming it into
    // place; what is left to see is that the rename happened.
    if (outcome == DownloadOutcome::Completed && path && QFileInfo(*path).size() == qint64(row.fileSize.value_or(-1))) {
        slot.row.reset();
        m_fetchedBytes += rowBytes(row);
        succeed(row, slot.marked);
    } else if (outcome != DownloadOutcome::Completed && slot.attempt < m_options.attempts) {
        start(slot);
        return;
    } else {
        slot.row.reset();
        fail(row,
            (reason.isEmpty() ? QString::fromLatin1(transfer::outcomeText(outcome)) : reason)
                + QStringLiteral(" (after %1 attempt%2)")
                      .arg(slot.attempt)
                      .arg(slot.attempt == 1 ? QString() : QStringLiteral("s")));
    }
    fill();
}

void GetRunner::succeed(const catalogue::CatalogueRow &row, const QString &marked)
{
    // A file that is in place but not marked would be offered for download again.
    try {
        if (marked != row.md5Code)
            m_data.markDownloaded(row.md5Code);
    } catch (const std::exception &e) {
        fail(row, QStringLiteral("verified, but marking it downloaded failed: ") + QString::fromLocal8Bit(e.what()));
        return;
    }
    ++m_succeeded;
    m_settledBytes += rowBytes(row);
    if (!m_options.quiet && !m_options.progressBar)
        std::fprintf(stdout, "%d %s: ok\n", row.fileId, qPrintable(escapedForTerminal(row.fileName)));
    std::fflush(stdout);
}

void GetRunner::fail(const catalogue::CatalogueRow &row, const QString &why)
{
    ++m_failures;
    m_settledBytes += rowBytes(row);
    const QString line = QStringLiteral("%1 %2: %3").arg(row.fileId).arg(escapedForTerminal(row.fileName), why);
    m_failureLines << line;
    if (m_options.progressBar)
        std::fprintf(stdout, "\r\033[K"); // the bar's line gives way to the failure
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

// "1.23 MB/s", "120 KB/s": the rate of what arrives now (1 KB = 1024 bytes).
static QString rateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return QStringLiteral("%1 MB/s").arg(bytesPerSecond / (1024.0 * 1024.0), 0, 'f', 2);
    return QStringLiteral("%1 KB/s").arg(qint64(bytesPerSecond / 1024.0));
}

void GetRunner::lineProgress(Slot &slot, std::uint64_t done, double rate)
{
    const std::uint64_t size = rowBytes(*slot.row);
    const int percent = size ? int(done * 100 / size) : 100;
    if (percent / 10 != slot.lastPercent / 10)
        std::fprintf(stdout, "%d %s: %d%% %s\n", slot.row->fileId, qPrintable(escapedForTerminal(slot.row->fileName)),
            percent, qPrintable(rateText(rate)));
    slot.lastPercent = percent;
}

void GetRunner::showProgress(bool final)
{
    if (m_options.quiet)
        return;
    std::uint64_t inFlight = 0;
    int running = 0, connections = 0;
    const Slot *only = nullptr;
    for (const auto &slot : m_slots) {
        if (!slot->row)
            continue;
        const auto manager = slot->engine->TheTransmitManager();
        if (!manager || manager->generation() != slot->generation)
            continue;
        ++running;
        only = slot.get();
        inFlight += manager->progress().bytesDone();
        connections += slot->engine->workerCount(slot->generation);
        if (!m_options.progressBar)
            lineProgress(*slot, manager->progress().bytesDone(), manager->progress().bytesPerSecond());
    }
    if (m_options.progressBar) {
        const std::uint64_t done = std::min(m_totalBytes, m_settledBytes + inFlight);
        const int percent = m_totalBytes ? int(done * 100 / m_totalBytes) : 100;
        const int width = 30, filled = percent * width / 100;
        const QString what = running == 1 ? escapedForTerminal(only->row->fileName)
            : running > 1                 ? QStringLiteral("%1 files").arg(running)
                                          : QStringLiteral("%1 of %2 rows")
                                .arg(m_succeeded + m_failures)
                                .arg(m_succeeded + m_failures + int(m_rows.size()));
        // The run's own rate: a walk over small files ends each file before its engine
        // has a rate to tell. A file that just ended may be counted by neither side for a
        // moment, so the count only goes up. When the run ends: its average.
        m_runBytes = std::max(m_runBytes, m_fetchedBytes + inFlight);
        double rate = m_runRate.add(m_runBytes, m_clock.elapsed());
        if (final && m_clock.isValid() && m_clock.elapsed() > 0)
            rate = double(m_fetchedBytes) * 1000.0 / double(m_clock.elapsed());
        std::fprintf(stdout, "\r%-24.24s [%s%s] %3d%% %7.2f/%.2f MB %10s %d conn\033[K", qPrintable(what),
            QByteArray(filled, '#').constData(), QByteArray(width - filled, ' ').constData(), percent,
            double(done) / 1e6, double(m_totalBytes) / 1e6, qPrintable(rateText(rate)), connections);
        if (final)
            std::fprintf(stdout, "\n");
    }
    std::fflush(stdout);
}

} // namespace tunelix::get
