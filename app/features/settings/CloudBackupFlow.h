#pragma once

#include "core/CloudProvider.h"
#include "features/settings/SettingsScreenModel.h"
#include "services/sync/VaultSnapshot.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>

class AppLocalizations;
class AppProviders;
class CloudStorageProvider;
class SyncService;

// Backing the vault up to a cloud store and restoring it from one: the order of the steps,
// what the user is asked and how every outcome is reported. The remote work is the sync
// service's; the windows (password prompt, confirmation) come from the screen.
class CloudBackupFlow : public QObject {
    Q_OBJECT
public:
    using Notice = SettingsScreenModel::Notice;
    using Tone = SettingsScreenModel::Tone;

    static constexpr int kLegacyUnreadableMs = 6000;
    static constexpr int kRestoreKindMs = 5000;
    static constexpr int kRestoreFailureMs = 8000;
    static constexpr int kHalfDoneMs = 10000;

    struct Steps {
        // The store to back up to or restore from.
        std::function<CloudStorageProvider &(CloudProvider)> storeFor;
        // Signs in when needed; false when the store stays signed out.
        std::function<QCoro::Task<bool>(CloudProvider)> ensureConnected;
        std::function<QCoro::Task<std::optional<QString>>(QString title, QString message, bool requireConfirmation)>
            askPassword;
        // An alert with cancel and overwrite-and-continue; true only for the latter.
        std::function<QCoro::Task<bool>(QString title, QString message)> confirm;
        // Whether the text is this installation's master password.
        std::function<QCoro::Task<bool>(QString)> verifyMasterPassword;
        // Puts the restored vault under this installation's master password.
        std::function<QCoro::Task<void>(QString)> reEncrypt;
    };

    CloudBackupFlow(AppProviders &providers, SyncService &sync, Steps steps, QObject *parent = nullptr);

    bool isBackingUp() const { return m_isBackingUp; }
    bool isRestoring() const { return m_isRestoring; }

    QCoro::Task<void> backup(CloudProvider provider);
    QCoro::Task<void> restore(CloudProvider provider);

signals:
    void changed();
    void notice(const CloudBackupFlow::Notice &notice);

private:
    // A store signed in to and what it holds now.
    struct Remote {
        CloudStorageProvider *store = nullptr;
        std::optional<VaultSnapshot> snapshot;
    };
    // Signs in when needed and reads the store's backup; nothing when the store stays signed
    // out (which is said) or the flow went away meanwhile.
    QCoro::Task<std::optional<Remote>> reachStore(CloudProvider provider, const AppLocalizations &l);
    // The store reached, when it holds a backup that can be restored here: nothing when it has
    // none or an old-form one (which is said), or when the user keeps another vault's backup out.
    QCoro::Task<std::optional<Remote>> reachRestorableBackup(CloudProvider provider, const AppLocalizations &l);
    // Says why a restore failed; when the items came back already (restored), that it is half done.
    void reportRestoreFailure(const std::exception_ptr &error, const std::optional<int> &restored,
                              const QPointer<CloudBackupFlow> &self, const AppLocalizations &l);
    void say(const QString &text, Tone tone = Tone::plain, int durationMs = 0);

    AppProviders &m_providers;
    SyncService &m_sync;
    Steps m_steps;
    bool m_isBackingUp = false;
    bool m_isRestoring = false;
};
