/*
 * Runs silent cloud sync passes on a one-shot timer. schedule() arms the timer with a callback
 * that starts _run(), and item changes re-arm it unless a pass is running. _run() asks the chooser
 * for a store, runs the injected sync pass, bumps the refresh counter when items may have changed,
 * and then arms the timer again for a follow-up or a retry. m_running, m_pending and
 * m_changesDuringPass tie the change stream to the pass in progress.
 */
#include "services/cloud/AutoSyncService.h"

#include "core/DebugLog.h"
#include "core/RefreshCounter.h"
#include "platform/OneShotTimer.h"
#include "services/cloud/CloudFailure.h"
#include "services/cloud/SilentStoreChooser.h"

#include <QPointer>
#include <algorithm>

AutoSyncService::AutoSyncService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

AutoSyncService::~AutoSyncService()
{
    m_deps.timer->stop();
}

bool AutoSyncService::isWaiting() const
{
    return m_deps.timer->isActive();
}

void AutoSyncService::schedule(int delayMs)
{
    // The callback checks the guarded pointer, so a firing after this object is gone does nothing.
    QPointer<AutoSyncService> self(this);
    m_deps.timer->start(delayMs, [self] {
        if (self)
            (void)self->_run();
    });
}

void AutoSyncService::cancel()
{
    m_deps.timer->stop();
}

void AutoSyncService::onItemsChanged()
{
    // During a pass a change only marks a follow-up, which the pass arms when it ends, so any
    // number of changes gives one wait.
    if (m_running) {
        ++m_changesDuringPass;
        m_pending = true;
        return;
    }
    schedule(kDefaultDelayMs);
}

QCoro::Task<void> AutoSyncService::_run()
{
    if (m_running) {
        m_pending = true;
        co_return;
    }
    if (!m_deps.hasDataKey())
        co_return;
    m_running = true;
    m_changesDuringPass = 0;
    // Each co_await can outlive this object, so the guarded pointer is checked after the awaits
    // before any member is touched.
    QPointer<AutoSyncService> self(this);
    bool refresh = false;
    bool transient = false;
    try {
        CloudStorageProvider *store = co_await m_deps.chooser.silentProvider(m_onSilentAuth);
        if (store && self) {
            const std::optional<int> pulled = co_await m_deps.sync(*store);
            refresh = pulled && *pulled > 0;
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("AutoSync: skipped: ") + QString::fromUtf8(error.what()));
        transient = CloudFailure::isTransient(error);
    }
    if (!self)
        co_return;
    // A pass that wrote items and then failed or stopped still left them in the store: the
    // list must show them.
    if (refresh || m_changesDuringPass > 0)
        m_deps.vaultRefresh.increment();
    m_running = false;
    // With the 30000 ms base, transient failures wait 30000, 60000, 120000 ms and so on, up to
    // 1800000. Any other outcome resets the wait to 0.
    m_retryDelayMs =
        transient ? std::min(m_retryDelayMs > 0 ? m_retryDelayMs * 2 : m_deps.retryBaseMs, kRetryMaxMs) : 0;
    // A pending follow-up takes the default wait and wins over the retry wait; the retry delay
    // stays recorded for the next failure.
    if (m_pending) {
        m_pending = false;
        schedule(kDefaultDelayMs);
    } else if (transient) {
        DebugLog::write(QStringLiteral("AutoSync: trying again in %1 s").arg(m_retryDelayMs / 1000));
        schedule(m_retryDelayMs);
    }
}
