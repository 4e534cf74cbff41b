#pragma once

#include "services/sync/SyncScheduler.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class CloudStorageProvider;
class OneShotTimer;
class RefreshCounter;
class SilentStoreChooser;

// Keeps the active cloud store in step without user action: every item change restarts a
// 5-second wait, after which one silent two-way pass runs against the store the chooser gives.
// One pass at a time; triggers during a pass give exactly one follow-up wait. A pass that
// failed for a passing reason (the network, a busy or throttled service) is tried again after
// a wait that doubles with each such failure; otherwise there is no periodic sync.
class AutoSyncService : public QObject, public SyncScheduler {
    Q_OBJECT
public:
    static constexpr int kDefaultDelayMs = 5000;
    static constexpr int kRetryBaseMs = 30000;
    static constexpr int kRetryMaxMs = 30 * 60 * 1000;
    // One pass with the store: the number of items pulled, or nothing when it was skipped.
    using SyncPass = std::function<QCoro::Task<std::optional<int>>(CloudStorageProvider &store)>;

    struct Dependencies {
        std::unique_ptr<OneShotTimer> timer;
        SilentStoreChooser &chooser;
        SyncPass sync;
        RefreshCounter &vaultRefresh;
        std::function<bool()> hasDataKey;
        // The first wait before a failed pass is tried again.
        int retryBaseMs = kRetryBaseMs;
    };

    explicit AutoSyncService(Dependencies dependencies, QObject *parent = nullptr);
    ~AutoSyncService() override;

    void schedule(int delayMs = kDefaultDelayMs) override;
    void cancel() override;
    void setOnSilentAuth(std::function<void(bool running)> callback) override { m_onSilentAuth = std::move(callback); }

    bool running() const { return m_running; }
    bool pending() const { return m_pending; }
    bool isWaiting() const;
    // The wait before the next try after a passing failure; 0 when the last pass did not fail so.
    int retryDelayMs() const { return m_retryDelayMs; }

public slots:
    // The item store's change stream.
    void onItemsChanged();

private:
    QCoro::Task<void> _run();

    Dependencies m_deps;
    bool m_running = false;
    bool m_pending = false;
    // Changes seen while the current pass ran (its own writes among them).
    int m_changesDuringPass = 0;
    std::function<void(bool)> m_onSilentAuth;
    int m_retryDelayMs = 0;
};
