/*
 * Forwards the main window's download commands to a DownloadQueue that exists only after
 * createTransferEngine; before that, the forwarding calls do nothing. It is also the queue's host,
 * answering from the data module's current view and from the window. Each of the queue's signals
 * becomes a text on the window. Unfinished ends of the same file are counted, so its next start
 * shows the retry number. stopTransferEngine shuts the queue down and forgets the window, so any
 * report that arrives later is dropped.
 */
#include "client/DownloadWiring.h"

#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/DownloadStatus.h"

namespace tunelix::client {

namespace {

// The tool tips keep the byte counts; the windows show the shorter text.
QString bytesText(const transfer::DownloadProgress &p)
{
    // Integer division rounds down: 1536 bytes shows as 1 KB.
    return QStringLiteral("%1 / %2 KB").arg(p.bytesDone / 1024).arg(p.fileSize / 1024);
}

} // namespace

DownloadWiring::DownloadWiring(ClientContext &context, catalogue::TTxDataModule &data)
    : m_context(context)
    , m_data(data)
{
}

// Also runs when the window already stopped the engine: the queue is shut down again and the
// window stays forgotten.
DownloadWiring::~DownloadWiring() { stopTransferEngine(); }

void DownloadWiring::releaseTransmitManager()
{
    if (m_queue)
        m_queue->stopTransfer();
}

void DownloadWiring::StartNextDownload(const QString &fileId)
{
    if (m_queue)
        m_queue->StartNextDownload(fileId);
}

void DownloadWiring::NextFileTimerTimer()
{
    if (m_queue)
        m_queue->NextFileTimerTimer();
}

// Goes straight to the engine, so it works even before the queue exists.
void DownloadWiring::StopTransfer() { m_context.transferEngine.abortWorkers(true); }

void DownloadWiring::stopTransferEngine()
{
    if (m_queue)
        m_queue->shutdown();
    // Reports still queued for the window are dropped: it may be going.
    m_window = nullptr;
}

void DownloadWiring::createTransferEngine(DownloadView &window)
{
    m_window = &window;
    // The queue gets this object as its host, along with the shared flags and the ring folder.
    m_queue = std::make_unique<transfer::DownloadQueue>(
        m_context.transferEngine, m_data, m_context.RingFolder, m_context.PlayingNow, m_context.AutoDownloadOn, *this);
    transfer::DownloadQueue *queue = m_queue.get();
    // Each handler uses the queue as its context object, so the connections end when the queue is
    // destroyed.
    QObject::connect(queue, &transfer::DownloadQueue::downloadStarted, queue, [this](const QString &name) {
        if (!m_window)
            return;
        // Only a restart of the same file counts as a retry; any other file starts at 0.
        m_retry = name == m_unfinishedName ? m_unfinished : 0;
        m_window->showDownloadStarted(name, downloadProgressText(0, 0, m_retry));
    });
    QObject::connect(queue, &transfer::DownloadQueue::downloadFinished, queue, [this] {
        m_unfinishedName.clear();
        m_unfinished = 0;
        if (m_window)
            m_window->showDownloadFinished();
    });
    // Released without its file: say so, and whether the next timer tick takes it up
    // again, instead of leaving "DownLoading..." standing.
    QObject::connect(queue, &transfer::DownloadQueue::downloadEnded, queue,
        [this](const QString &name, transfer::DownloadOutcome outcome) {
            if (outcome == transfer::DownloadOutcome::Completed)
                return; // downloadFinished tells
            // The automatic-download flag decides whether the text says the file will be tried
            // again.
            const QString text = downloadEndedText(
                outcome, m_context.AutoDownloadOn.load(), m_queue ? m_queue->lastFailureReason() : QString());
            // Refusals and ends with no text do not count. When file "a" times out twice, the
            // count goes to 1 and then 2, so its next start shows "重试 2"; an end for a different
            // file resets the count to 1.
            if (!text.isEmpty() && outcome != transfer::DownloadOutcome::Refused) {
                m_unfinished = name == m_unfinishedName ? m_unfinished + 1 : 1;
                m_unfinishedName = name;
            }
            if (m_window)
                m_window->showDownloadState(text);
        });
    QObject::connect(
        queue, &transfer::DownloadQueue::progressChanged, queue, [this](const transfer::DownloadProgress &p) {
            // Reports with generation 0 are skipped.
            if (p.generation == 0 || !m_window)
                return; // no manager any more: downloadEnded tells what became of it
            m_window->showDownloadState(downloadProgressText(p.percent(), p.bytesPerSecond, m_retry));
            m_window->showDownloadBytes(bytesText(p));
        });
}

bool DownloadWiring::viewHasRows() { return !m_data.qry1()->isEmpty(); }

qint32 DownloadWiring::currentFileId()
{
    const catalogue::ViewRow *row = m_data.qry1()->current();
    // An empty view or no current row gives 0.
    return row ? row->fileId : 0;
}

bool DownloadWiring::autoDownloadChecked() { return m_window && m_window->autoDownloadChecked(); }

void DownloadWiring::PlayCurrentFile()
{
    if (m_window)
        m_window->PlayCurrentFile();
}

} // namespace tunelix::client
