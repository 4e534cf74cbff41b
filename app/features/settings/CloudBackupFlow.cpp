/*
 * Runs the cloud backup and restore conversations for the settings screen. Both start by reaching
 * the store through reachStore: a sign-in when needed, then a read of the snapshot the store holds
 * now. They ask the user through the Steps callbacks and report every outcome as a notice(). After
 * its co_awaits each coroutine checks a QPointer to the flow, so a flow destroyed while a window
 * or a network call is pending emits no further notice. BusyFlag keeps isBackingUp or isRestoring
 * set, and holds off the vault's lifecycle lock, for as long as a run lasts.
 */
#include "features/settings/CloudBackupFlow.h"

#include "core/DebugLog.h"
#include "features/settings/BusyFlag.h"
#include "features/settings/CloudConnections.h"
#include "features/settings/CloudErrorClassifier.h"
#include "features/settings/WipedOnExit.h"
#include "l10n/AppLocalizations.h"
#include "services/sync/SyncService.h"
#include "state/AppProviders.h"

#include <QPointer>

CloudBackupFlow::CloudBackupFlow(AppProviders &providers, SyncService &sync, Steps steps, QObject *parent)
    : QObject(parent), m_providers(providers), m_sync(sync), m_steps(std::move(steps))
{
}

// Every message this flow shows the user goes out here as one notice() emission.
void CloudBackupFlow::say(const QString &text, Tone tone, int durationMs)
{
    emit notice(Notice{text, tone, durationMs});
}

QCoro::Task<std::optional<CloudBackupFlow::Remote>> CloudBackupFlow::reachStore(CloudProvider provider,
                                                                                const AppLocalizations &l)
{
    // The QPointer becomes null if the flow is deleted while a co_await is suspended, so each
    // resume checks it before going on.
    QPointer<CloudBackupFlow> self(this);
    const bool connected = co_await m_steps.ensureConnected(provider);
    if (!self)
        co_return std::nullopt;
    // A failed sign-in is reported here, so callers only have to stop when they get nullopt.
    if (!connected) {
        say(CloudConnections::failureText(l, provider));
        co_return std::nullopt;
    }
    CloudStorageProvider &store = m_steps.storeFor(provider);
    // An empty snapshot, meaning no backup in the store, still counts as a reached store; each
    // caller decides what that means.
    std::optional<VaultSnapshot> snapshot = co_await m_sync.getRemoteSnapshot(store);
    if (!self)
        co_return std::nullopt;
    co_return Remote{&store, std::move(snapshot)};
}

QCoro::Task<void> CloudBackupFlow::backup(CloudProvider provider)
{
    // A second request while a backup runs is ignored. BusyFlag below sets the flag and clears it
    // when busy leaves scope, whether at a co_return or after the catch.
    if (m_isBackingUp)
        co_return;
    QPointer<CloudBackupFlow> self(this);
    BusyFlag busy(self, m_isBackingUp, &m_providers.auth());
    // Strings come from the locale state at the start of the run and are used for all of its
    // notices.
    const auto l = lookupAppLocalizations(m_providers.locale().state());
    try {
        const std::optional<Remote> remote = co_await reachStore(provider, *l);
        if (!self || !remote)
            co_return;
        const std::optional<VaultSnapshot> &snapshot = remote->snapshot;
        // An old-form or another vault's backup is only overwritten when the user says so.
        if (snapshot && (snapshot->itemCount == -1 || snapshot->isForeign)) {
            // An item count of -1 marks the old-form backup, so the legacy texts are chosen;
            // otherwise the snapshot is foreign and the other-vault texts are used. A false answer
            // ends the run silently.
            const bool legacy = snapshot->itemCount == -1;
            const bool overwrite = co_await m_steps.confirm(
                legacy ? l->settingsLegacyBackupTitle() : l->cloudBackupForeignTitle(),
                legacy ? l->settingsLegacyBackupOverwriteMessage() : l->cloudBackupForeignMessage());
            if (!self || !overwrite)
                co_return;
        }
        // backup returns the number of items written; for example, 42 becomes backupSuccess(42).
        const int count = co_await m_sync.backup(*remote->store);
        if (self)
            say(l->backupSuccess(count), Tone::success);
    } catch (...) {
        // Any exception lands here, including one from the sign-in or the confirm window. The full
        // description goes to the debug log, while the user sees the classified message, with
        // backupFailed as the fallback text.
        const std::exception_ptr error = std::current_exception();
        DebugLog::write(QStringLiteral("Backup error: ") + CloudErrorClassifier::describe(error));
        if (self)
            say(CloudErrorClassifier::format(*l, error, l->backupFailed()), Tone::error);
    }
}

QCoro::Task<void> CloudBackupFlow::restore(CloudProvider provider)
{
    if (m_isRestoring)
        co_return;
    QPointer<CloudBackupFlow> self(this);
    const auto l = lookupAppLocalizations(m_providers.locale().state());
    // The backup password is asked first, before any sign-in, and a cancelled or empty answer ends
    // the run with the cancelled notice.
    std::optional<QString> backupPassword =
        co_await m_steps.askPassword(l->backupPasswordLabel(), l->settingsBackupPasswordMessage(), false);
    const WipedOnExit wipeBackupPassword(backupPassword);
    if (!self)
        co_return;
    if (!backupPassword || backupPassword->isEmpty()) {
        say(l->settingsRestoreCancelled());
        co_return;
    }
    BusyFlag busy(self, m_isRestoring, &m_providers.auth());
    std::optional<QString> masterPassword;
    const WipedOnExit wipeMasterPassword(masterPassword);
    // Set once restore() returned: from then on the items have changed, whatever follows.
    std::optional<int> restored;
    try {
        const std::optional<Remote> remote = co_await reachRestorableBackup(provider, *l);
        if (!self || !remote)
            co_return;
        masterPassword = co_await m_steps.askPassword(l->settingsCurrentMasterPasswordTitle(),
                                                      l->settingsCurrentMasterPasswordMessage(), false);
        if (!self)
            co_return;
        if (!masterPassword || masterPassword->isEmpty()) {
            say(l->settingsRestoreCancelledNoLocalPassword());
            co_return;
        }
        // The master password is trimmed once, and that same text is both verified and handed to
        // reEncrypt, so the check and the key step agree.
        const QString trimmedMaster = masterPassword->trimmed();
        const bool verified = co_await m_steps.verifyMasterPassword(trimmedMaster);
        if (!self)
            co_return;
        if (!verified) {
            say(l->incorrectPasswordError(), Tone::error);
            co_return;
        }
        // restored is set before reEncrypt runs. If reEncrypt throws, the catch still sees the
        // count and reports the run as half done rather than as a failed restore.
        restored = co_await m_sync.restore(*remote->store, backupPassword->trimmed());
        WipedOnExit::wipe(backupPassword);
        co_await m_steps.reEncrypt(trimmedMaster);
        WipedOnExit::wipe(masterPassword);
        // Bumping the vault refresh counter makes the restored items show up.
        m_providers.vaultRefresh().increment();
        if (self)
            say(l->restoreSuccess(*restored), Tone::success);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        WipedOnExit::wipe(masterPassword);
        WipedOnExit::wipe(backupPassword);
        // reportRestoreFailure uses restored to decide between a half-done report and a failure
        // report.
        reportRestoreFailure(error, restored, self, *l);
    }
}

QCoro::Task<std::optional<CloudBackupFlow::Remote>> CloudBackupFlow::reachRestorableBackup(CloudProvider provider,
                                                                                           const AppLocalizations &l)
{
    QPointer<CloudBackupFlow> self(this);
    std::optional<Remote> remote = co_await reachStore(provider, l);
    if (!self || !remote)
        co_return std::nullopt;
    const std::optional<VaultSnapshot> &snapshot = remote->snapshot;
    // Each rejection below tells the user why, except a foreign backup that is kept out after the
    // flow is gone.
    if (!snapshot) {
        say(l.noCloudBackupFoundProvider(CloudProviders::displayName(provider)));
        co_return std::nullopt;
    }
    // An item count of -1 is the old form. It is never restored, and the warning stays up for
    // kLegacyUnreadableMs, which is 6000 ms.
    if (snapshot->itemCount == -1) {
        say(l.settingsLegacyBackupUnreadable(), Tone::warning, kLegacyUnreadableMs);
        co_return std::nullopt;
    }
    // Another vault's backup brings that vault's keys and recovery key along.
    if (snapshot->isForeign) {
        const bool replace =
            co_await m_steps.confirm(l.settingsRestoreForeignTitle(), l.settingsRestoreForeignMessage());
        if (!self || !replace) {
            if (self)
                say(l.settingsRestoreCancelled());
            co_return std::nullopt;
        }
    }
    co_return remote;
}

void CloudBackupFlow::reportRestoreFailure(const std::exception_ptr &error, const std::optional<int> &restored,
                                           const QPointer<CloudBackupFlow> &self, const AppLocalizations &l)
{
    const QString text = CloudErrorClassifier::describe(error);
    // Half done wins over the kind of error. For example, 12 items restored followed by a key
    // failure gives settingsRestoreHalfDone(12) for kHalfDoneMs, 10000 ms, whatever the exception
    // was.
    if (restored) {
        // The items are back but the key step failed: half done, and the list shows them.
        DebugLog::write(QStringLiteral("Restore re-encryption error: ") + text);
        m_providers.vaultRefresh().increment();
        if (self)
            say(l.settingsRestoreHalfDone(*restored), Tone::warning, kHalfDoneMs);
        return;
    }
    if (!self)
        return;
    // A wrong password and a corrupt backup are expected outcomes: they show for kRestoreKindMs,
    // 5000 ms, with no log line. Storage and unclassified errors are logged and stay up for
    // kRestoreFailureMs, 8000 ms.
    switch (CloudErrorClassifier::classifyRestoreFailure(error)) {
    case CloudErrorClassifier::Message::wrongBackupPassword:
        say(l.settingsWrongBackupPassword(), Tone::error, kRestoreKindMs);
        break;
    case CloudErrorClassifier::Message::corruptBackup:
        say(l.settingsCloudBackupCorrupt(), Tone::warning, kRestoreKindMs);
        break;
    case CloudErrorClassifier::Message::storageWrite:
        DebugLog::write(QStringLiteral("Restore error: ") + text);
        say(l.storageWriteFailed(), Tone::error, kRestoreFailureMs);
        break;
    default:
        DebugLog::write(QStringLiteral("Restore error: ") + text);
        say(CloudErrorClassifier::format(l, text), Tone::error, kRestoreFailureMs);
        break;
    }
}
