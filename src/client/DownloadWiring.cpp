#include "client/DownloadWiring.h"

#include "catalogue/TxDataModule.h"
#include "client/ClientContext.h"
#include "client/DownloadStatus.h"
#include "client/MainFrm.h"
#include "client/RightBtmMsgDlgFrm.h"
#include "skin/CheckPictureButton.h"
#include "skin/GlowLabel.h"

#include <QLabel>

namespace tunelix::client {

namespace {

// The tool tips keep the byte counts; the windows show the shorter text.
QString bytesText(const transfer::DownloadProgress &p)
{
    return QStringLiteral("%1 / %2 KB").arg(p.bytesDone / 1024).arg(p.fileSize / 1024);
}

} // namespace

DownloadWiring::DownloadWiring(ClientContext &context, catalogue::TTxDataModule &data, TmainFrm &window)
    : m_context(context)
    , m_data(data)
    , m_window(window)
{
}

DownloadWiring::~DownloadWiring()
{
    if (m_queue)
        m_queue->shutdown();
}

void DownloadWiring::install()
{
    TmainFrmHooks &h = m_window.hooks;
    h.createTransferEngine = [this] { createQueue(); };
    h.releaseTransmitManager = [this] {
        if (m_queue)
            m_queue->stopTransfer();
    };
    h.StartNextDownload = [this](const QString &fileId) {
        if (m_queue)
            m_queue->StartNextDownload(fileId);
    };
    h.NextFileTimerTimer = [this] {
        if (m_queue)
            m_queue->NextFileTimerTimer();
    };
    h.StopTransfer = [this] { m_context.transferEngine.HttpThreadList.abortAll(true); };
    h.stopTransferEngine = [this] {
        if (m_queue)
            m_queue->shutdown();
    };
}

void DownloadWiring::createQueue()
{
    m_queue = std::make_unique<transfer::DownloadQueue>(
        m_context.transferEngine, m_data, m_context.RingFolder, m_context.PlayingNow, m_context.AutoDownloadOn, *this);
    TmainFrm *w = &m_window;
    m_clock.start();
    const auto showState = [w](const QString &text) {
        w->setDownloadProgress(text);
        if (TRightBtmMsgDlgFrm *popup = w->statusPopup())
            popup->setDownloadState(text);
    };
    QObject::connect(
        m_queue.get(), &transfer::DownloadQueue::downloadStarted, w, [this, w, showState](const QString &name) {
            m_rate.reset();
            m_retry = name == m_unfinishedName ? m_unfinished : 0;
            w->DownFileLbl->setText(QStringLiteral("Download-") + name);
            w->DownFileLbl->setToolTip(QString());
            w->DownFileLbl->show();
            if (TRightBtmMsgDlgFrm *popup = w->statusPopup())
                popup->setDownloadFileName(name);
            showState(downloadProgressText(0, 0, m_retry));
            emit w->downloadBegan();
        });
    QObject::connect(m_queue.get(), &transfer::DownloadQueue::downloadFinished, w, [this, w, showState] {
        m_unfinishedName.clear();
        m_unfinished = 0;
        w->DownFileLbl->hide();
        w->DownFileLbl->setToolTip(QString());
        showState(QString());
        if (TRightBtmMsgDlgFrm *popup = w->statusPopup()) {
            popup->setDownloadFileName(QString());
            popup->lblDownLoadFileName->setToolTip(QString());
        }
    });
    // Released without its file: say so, and whether the next timer tick takes it up
    // again, instead of leaving "DownLoading..." standing.
    QObject::connect(m_queue.get(), &transfer::DownloadQueue::downloadEnded, w,
        [this, showState](const QString &name, transfer::DownloadOutcome outcome) {
            if (outcome == transfer::DownloadOutcome::Completed)
                return; // downloadFinished tells
            const QString text = downloadEndedText(outcome, m_context.AutoDownloadOn.load());
            if (!text.isEmpty()) {
                m_unfinished = name == m_unfinishedName ? m_unfinished + 1 : 1;
                m_unfinishedName = name;
            }
            showState(text);
        });
    QObject::connect(m_queue.get(), &transfer::DownloadQueue::progressChanged, w,
        [this, w, showState](const transfer::DownloadProgress &p) {
            if (p.generation == 0)
                return; // no manager any more: downloadEnded tells what became of it
            const double rate = m_rate.add(p.generation, p.bytesDone, m_clock.elapsed());
            showState(downloadProgressText(p.percent(), rate, m_retry));
            const QString bytes = bytesText(p);
            w->DownFileLbl->setToolTip(bytes);
            if (TRightBtmMsgDlgFrm *popup = w->statusPopup())
                popup->lblDownLoadFileName->setToolTip(bytes);
        });
}

bool DownloadWiring::viewHasRows() { return !m_data.qry1()->isEmpty(); }

qint32 DownloadWiring::currentFileId()
{
    const catalogue::ViewRow *row = m_data.qry1()->current();
    return row ? row->fileId : 0;
}

bool DownloadWiring::autoDownloadChecked() { return m_window.seBtnAutoDownload->isChecked(); }

void DownloadWiring::PlayCurrentFile() { m_window.PlayCurrentFile(); }

} // namespace tunelix::client
