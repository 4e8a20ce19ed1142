#include "update/UpdateSession.h"

#include "platform/Logging.h"
#include "update/FilePass.h"
#include "update/ManifestTrust.h"
#include "update/UpdateStep.h"
#include "update/UpdateThread.h"

namespace tunelix::update {

// Runs `f` on the session's thread by a queued call, unless the run has ended by then:
// nothing is reported after cancel().
template <typename F> void UpdateSession::whileRunning(F f)
{
    QMetaObject::invokeMethod(
        this,
        [this, f = std::move(f)] {
            if (m_state == State::Running)
                f();
        },
        Qt::QueuedConnection);
}

UpdateSession::UpdateSession(
    ProgramFolder folder, QString manifestUrl, FetchSettings settings, QByteArray builtinKey, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , FManifestUrl(std::move(manifestUrl))
    , m_fetchSettings(settings)
    , m_builtinKey(std::move(builtinKey))
{
    Timer_Lag.setSingleShot(true);
    Timer_Lag.setInterval(500);
    connect(&Timer_Lag, &QTimer::timeout, this, &UpdateSession::Timer_LagTimer);
}

// Nothing the update thread uses may go before it has ended.
UpdateSession::~UpdateSession() { stopUpdateThread(); }

void UpdateSession::start()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Running;
    emit note(QStringLiteral("Ver"));

    try {
        m_fetcher = std::make_unique<HttpFetcher>(m_fetchSettings);
    } catch (const std::exception &e) {
        qCWarning(lcUpdate) << "no HTTP client:" << e.what();
        // No HTTP client, no manifest: the same silent end as an unreachable server.
        finish(UpdateOutcome::Unreachable);
        return;
    }
    m_fetcher->onFetchStarted = [this](const FetchProgress &p) { whileRunning([this, p] { emit fetchStarted(p); }); };
    m_fetcher->onDocData = [this](const FetchProgress &p) { postDocData(p); };
    m_thread = std::make_unique<UpdateThread>();

    m_thread->post([this] {
        // Logs its reason; a manifest that is not trusted ends the run as an unreachable one.
        const auto fetched = fetchManifest(*m_fetcher, m_folder, FManifestUrl, m_builtinKey);
        m_manifestSigned = fetched == ManifestFetch::Verified;
        const bool ok = fetched != ManifestFetch::Failed;
        whileRunning([this, ok] {
            if (ok)
                Timer_Lag.start();
            else
                finish(UpdateOutcome::Unreachable);
        });
    });
}

void UpdateSession::Timer_LagTimer()
{
    if (m_state == State::Running)
        RunUpdate();
}

void UpdateSession::RunUpdate()
{
    m_thread->post([this] {
        const auto noteRow = [this](const QString &name) { whileRunning([this, name] { emit note(name); }); };
        QString failure;
        try {
            runUpdateStep(m_folder, *m_fetcher, noteRow, &m_cancel, m_manifestSigned,
                [this](const MergeProgress &p) { postMergeProgress(p); });
        } catch (const UpdateCancelled &) {
            return; // cancel() has reported the end already
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
            qCWarning(lcUpdate).noquote() << "the update step failed:" << failure;
        }
        whileRunning(
            [this, failure] { finish(failure.isEmpty() ? UpdateOutcome::Done : UpdateOutcome::Failed, failure); });
    });
}

void UpdateSession::cancel()
{
    Timer_Lag.stop();
    stopUpdateThread();
    if (m_state == State::Running)
        finish(UpdateOutcome::Cancelled);
    m_state = State::Ended;
}

void UpdateSession::finish(UpdateOutcome outcome, const QString &message)
{
    m_state = State::Ended;
    emit finished(outcome, message);
}

void UpdateSession::stopUpdateThread()
{
    m_cancel.store(true);
    if (m_fetcher)
        m_fetcher->abort();
    if (m_thread)
        m_thread->stop();
}

void UpdateSession::postDocData(const FetchProgress &progress)
{
    if (!m_latestFetch.put(progress))
        return; // the queued call still to run shows this newer snapshot
    whileRunning([this] { emit fetchProgress(m_latestFetch.take()); });
}

void UpdateSession::postMergeProgress(const MergeProgress &progress)
{
    if (!m_latestMerge.put(progress))
        return; // the queued call still to run shows this newer one
    whileRunning([this] { emit mergeProgress(m_latestMerge.take()); });
}

} // namespace tunelix::update
