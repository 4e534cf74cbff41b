/*
 * Holds the settings page's state and runs its actions as coroutines. These cover biometric
 * unlock, encrypted vault export and import, the local bridge PIN and, when the providers offer
 * cloud stores and a sync service, cloud connections with their backup flow. The screen owns the
 * model, calls its actions and rebuilds whenever it emits changed. Every message to the user
 * leaves through notice, mostly via say. Each dialog comes from the Windows callbacks, so an
 * action awaits a password or file without knowing any widget. Most coroutines keep a QPointer to
 * the model and check it after an await before touching members, because the screen may be
 * destroyed while they wait.
 */
#include "features/settings/SettingsScreenModel.h"

#include "core/DebugLog.h"
#include "features/settings/BusyFlag.h"
#include "features/settings/CloudBackupFlow.h"
#include "features/settings/CloudConnections.h"
#include "features/settings/CloudErrorClassifier.h"
#include "features/settings/WipedOnExit.h"
#include "l10n/AppLocalizations.h"
#include "platform/BiometricPrompt.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/items/BackupService.h"
#include "services/items/SecretClipboard.h"
#include "services/sync/SyncService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/DatabaseService.h"
#include "state/AppProviders.h"
#include "state/ShellSettingsStore.h"

#include <QFileInfo>
#include <exception>

const QList<int> &SettingsScreenModel::autoLockChoices()
{
    // Minutes offered for auto-lock, in menu order. 0 is the "never" choice, as autoLockLabel
    // shows.
    static const QList<int> choices{1, 5, 15, 30, 0};
    return choices;
}

SettingsScreenModel::SettingsScreenModel(AppProviders &providers, Windows windows, BiometricUnlock biometric,
                                         QObject *parent)
    : QObject(parent), m_providers(providers), m_windows(std::move(windows)), m_biometric(std::move(biometric))
{
    CloudStores *stores = m_providers.cloudStores();
    SyncService *sync = m_providers.syncService();
    // Without both objects no CloudConnections or CloudBackupFlow is made, and the screen then
    // shows no cloud section.
    if (!stores || !sync)
        return;
    m_cloud = new CloudConnections(m_providers, *stores, this);
    CloudBackupFlow::Steps steps;
    // The flow reaches stores only through CloudConnections, so backups use the same store objects
    // that the cards show.
    steps.storeFor = [cloud = m_cloud](CloudProvider provider) -> CloudStorageProvider & {
        return cloud->store(provider);
    };
    steps.ensureConnected = [cloud = m_cloud](CloudProvider provider) { return cloud->ensureConnected(provider); };
    // The flow asks for passwords and confirmations through the same windows that export and
    // import use.
    steps.askPassword = m_windows.askPassword;
    steps.confirm = m_windows.confirm;
    steps.verifyMasterPassword = [](QString password) { return CryptoService::verifyMasterPassword(password); };
    steps.reEncrypt = [sync](QString password) { return sync->reEncryptWithPassword(password); };
    m_cloudBackup = new CloudBackupFlow(m_providers, *sync, std::move(steps), this);
    // Both children's changes and notices are forwarded as the model's own. Cloud notices arrive
    // as bare text and are passed through say.
    connect(m_cloud, &CloudConnections::changed, this, &SettingsScreenModel::changed);
    connect(m_cloud, &CloudConnections::notice, this, [this](const QString &text) { say(text); });
    connect(m_cloudBackup, &CloudBackupFlow::changed, this, &SettingsScreenModel::changed);
    connect(m_cloudBackup, &CloudBackupFlow::notice, this, &SettingsScreenModel::notice);
    // Started only after the connections exist, so every change it reports reaches the screen.
    m_cloud->start();
}

SettingsScreenModel::~SettingsScreenModel() = default;

QString SettingsScreenModel::autoLockLabel(const AppLocalizations &l, int minutes)
{
    // 0 gives the never text, and any other value the minutes text: autoLockLabel(l, 15) returns
    // autoLockAfterMinutes(15).
    return minutes == 0 ? l.autoLockNever() : l.autoLockAfterMinutes(minutes);
}

std::unique_ptr<AppLocalizations> SettingsScreenModel::localizations() const
{
    // A fresh set owned by the caller, following the locale provider rather than the widget tree.
    // Coroutines keep it across their awaits.
    return lookupAppLocalizations(m_providers.locale().state());
}

void SettingsScreenModel::say(const QString &text, Tone tone, int durationMs)
{
    emit notice(Notice{text, tone, durationMs});
}

std::shared_ptr<BackupService> SettingsScreenModel::backup()
{
    // Created on first use, and only once an item store exists; until then it returns null. The
    // shared_ptr lets a running export or import keep the service.
    if (!m_backup && m_providers.itemStore())
        m_backup = std::make_shared<BackupService>(*m_providers.itemStore(), m_providers.shareSheet);
    return m_backup;
}

QCoro::Task<void> SettingsScreenModel::checkBiometricStatus()
{
    QPointer<SettingsScreenModel> self(this);
    bool enabled = false;
    try {
        // A failed read counts as disabled.
        enabled = co_await m_providers.secureStorage().isBiometricEnabled();
    } catch (const std::exception &) {
        enabled = false;
    }
    bool available = false;
    if (BiometricPrompt *prompt = m_providers.biometricPrompt()) {
        try {
            // Availability tries canCheckBiometrics first and falls back to isDeviceSupported.
            // Without a prompt, or on any exception, biometrics count as unavailable.
            available = co_await prompt->canCheckBiometrics();
            if (!available)
                available = co_await prompt->isDeviceSupported();
        } catch (const std::exception &) {
            available = false;
        }
    }
    // Results are dropped when the model was destroyed while waiting.
    if (!self)
        co_return;
    m_biometricEnabled = enabled;
    m_biometricAvailable = available;
    emit changed();
}

QCoro::Task<void> SettingsScreenModel::toggleBiometric(bool value)
{
    QPointer<SettingsScreenModel> self(this);
    const auto l = localizations();
    BiometricPrompt *prompt = m_providers.biometricPrompt();
    // A copy: the key's writes go on to their end (no half state) when the screen ends meanwhile.
    const BiometricUnlock biometric = m_biometric;
    if (value) {
        // Without availability or a prompt, the notice is shown and nothing is stored.
        if (!m_biometricAvailable || !prompt) {
            say(l->biometricsNotSupported());
            emit changed(); // the switch falls back to off
            co_return;
        }
        // turnBiometricOn reports its own failures, so a false result just ends the toggle.
        const bool turnedOn = co_await turnBiometricOn(*prompt, biometric, *l);
        if (!turnedOn)
            co_return;
    } else {
        const bool turnedOff = co_await turnBiometricOff(biometric);
        if (!turnedOff)
            co_return;
    }
    if (!self)
        co_return;
    // The cached flag changes only after the storage writes succeeded.
    m_biometricEnabled = value;
    say(value ? l->ui2BiometricEnabled() : l->ui2BiometricDisabled());
    emit changed();
}

QCoro::Task<bool> SettingsScreenModel::turnBiometricOn(BiometricPrompt &prompt, const BiometricUnlock &biometric,
                                                       const AppLocalizations &l)
{
    QPointer<SettingsScreenModel> self(this);
    // An exception while checking enrolment is logged and leaves enrolled false, which is handled
    // like having no enrolment.
    bool enrolled = false;
    try {
        enrolled = co_await prompt.hasEnrolledBiometrics();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("Biometric availability check error: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return false;
    if (!enrolled) {
        // A missing callback counts as not opened, which picks the message that has no settings
        // app.
        const bool opened = m_windows.openSecuritySettings && m_windows.openSecuritySettings();
        say(opened ? l.settingsEnrollBiometricsPrompt() : l.settingsEnrollBiometricsNoSettingsApp());
        emit changed();
        co_return false;
    }
    BiometricPrompt::Options options;
    options.stickyAuth = false;
    bool matched = false;
    try {
        matched = co_await prompt.authenticate(l.biometricAuthReason(), options);
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("Biometric auth error: ") + QString::fromUtf8(error.what()));
        if (self) {
            say(l.biometricFailedOrCancelled());
            emit changed();
        }
        co_return false;
    }
    // A non-matching scan gives no notice; changed alone makes the switch fall back to off.
    if (!matched) {
        if (self)
            emit changed();
        co_return false;
    }
    bool stored = true;
    try {
        // The key is written before the flag. If either throws, the key is deleted below, so no
        // key is left without its flag.
        co_await biometric.enable();
        co_await biometric.setEnabledFlag(true);
    } catch (...) {
        DebugLog::write(QStringLiteral("Biometric enable error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
        stored = false;
    }
    if (!stored) {
        // No half state: the wrap goes again when the flag could not follow it.
        try {
            co_await biometric.deleteKey();
        } catch (...) {
            DebugLog::write(QStringLiteral("Biometric cleanup error: ") +
                            CloudErrorClassifier::describe(std::current_exception()));
        }
        if (self) {
            m_biometricEnabled = false;
            say(l.ui2BiometricEnableFailed(), Tone::error);
            emit changed();
        }
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> SettingsScreenModel::turnBiometricOff(const BiometricUnlock &biometric)
{
    QPointer<SettingsScreenModel> self(this);
    // The flag first: a failed deletion still leaves biometric unlock off.
    bool flagWritten = true;
    try {
        co_await biometric.setEnabledFlag(false);
    } catch (...) {
        DebugLog::write(QStringLiteral("Biometric disable error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
        flagWritten = false;
    }
    if (!flagWritten) {
        if (self)
            emit changed();
        co_return false;
    }
    try {
        co_await biometric.deleteKey();
    } catch (...) {
        DebugLog::write(QStringLiteral("Biometric disable error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
    }
    co_return true;
}

void SettingsScreenModel::lockNow()
{
    // Locks with force set, whatever any other state of auth.
    m_providers.auth().lock(/*force=*/true);
}

QCoro::Task<void> SettingsScreenModel::exportVault()
{
    // A second export while one is running returns at once.
    if (m_isExporting)
        co_return;
    QPointer<SettingsScreenModel> self(this);
    BusyFlag busy(self, m_isExporting, &m_providers.auth());
    const auto l = localizations();
    const std::shared_ptr<BackupService> service = backup();
    try {
        if (!service)
            throw std::logic_error("No item store to export");
        const QList<VaultItem> items = co_await m_providers.itemStore()->getAllVaultItems();
        if (!self)
            co_return;
        // An empty vault is refused before any password is asked for.
        if (items.isEmpty()) {
            say(l->emptyVaultExportWarning(), Tone::error);
            co_return;
        }
        std::optional<QString> password =
            co_await m_windows.askPassword(l->exportVault(), l->createBackupPasswordDescription(), true);
        const WipedOnExit wipePassword(password);
        // A cancelled prompt or an empty password ends the export without a notice.
        if (!self || !password || password->isEmpty())
            co_return;
        // A missing callback gives an empty rect.
        const QRect anchor = m_windows.shareAnchor ? m_windows.shareAnchor() : QRect();
        const BackupExportOutcome outcome = co_await service->exportVaultWithOutcome(*password, anchor);
        WipedOnExit::wipe(password);
        if (!self)
            co_return;
        // A closed save dialog is the user's choice: neither a success nor a failure.
        if (outcome == BackupExportOutcome::exported)
            say(l->exportSuccess(), Tone::success);
        else if (outcome == BackupExportOutcome::failed)
            say(l->exportFailed(), Tone::error);
    } catch (...) {
        DebugLog::write(QStringLiteral("Export error: ") + CloudErrorClassifier::describe(std::current_exception()));
        if (self)
            say(l->exportFailed(), Tone::error);
    }
}

QCoro::Task<void> SettingsScreenModel::importVault()
{
    // A second import while one is running returns at once.
    if (m_isImporting)
        co_return;
    QPointer<SettingsScreenModel> self(this);
    // The providers outlive the screen: the list is told of the import even when the screen
    // ended while it ran.
    AppProviders &providers = m_providers;
    BusyFlag busy(self, m_isImporting, &providers.auth());
    const auto l = localizations();
    std::optional<QString> path;
    try {
        // A picker that throws is handled like a cancel.
        path = co_await m_windows.pickImportFile(l->settingsImportPickerTitle());
    } catch (...) {
        DebugLog::write(QStringLiteral("Import: picker exception on cancel/error: ") +
                        CloudErrorClassifier::describe(std::current_exception()));
        path.reset();
    }
    DebugLog::write(QStringLiteral("Import: picker result=") +
                    (path ? QStringLiteral("1 file") : QStringLiteral("none")));
    if (!path || path->isEmpty()) {
        DebugLog::write(QStringLiteral("Import: no file selected"));
        co_return;
    }
    if (!self)
        co_return;
    DebugLog::write(QStringLiteral("Import: picked path=") + *path + QStringLiteral(", bytesLength=") +
                    QString::number(QFileInfo(*path).size()));
    std::optional<QString> password =
        co_await m_windows.askPassword(l->importVault(), l->enterImportPasswordDescription(), false);
    const WipedOnExit wipePassword(password);
    if (!self || !password || password->isEmpty())
        co_return;
    // Starts as refused, so a file readImportFile rejects ends with the importFailed notice.
    BackupImportOutcome outcome = BackupImportOutcome::refused;
    try {
        const std::shared_ptr<BackupService> service = backup();
        if (!service)
            throw std::logic_error("No item store to import into");
        // A file that is not UTF-8 text, too large or unreadable counts as a failed import.
        const std::optional<QString> content = BackupService::readImportFile(*path);
        if (content)
            outcome = co_await service->importVaultWithOutcome(*content, *password);
    } catch (...) {
        DebugLog::write(QStringLiteral("Import: exception ") +
                        CloudErrorClassifier::describe(std::current_exception()));
        outcome = BackupImportOutcome::refused;
    }
    const bool success = outcome == BackupImportOutcome::imported;
    WipedOnExit::wipe(password);
    DebugLog::write(QStringLiteral("Import: success=") + (success ? QStringLiteral("true") : QStringLiteral("false")));
    // The refresh counter is raised even when the model is gone, through the captured provider
    // reference.
    if (success)
        providers.vaultRefresh().increment();
    if (!self)
        co_return;
    // A right password and file that could not be written is not called a wrong one.
    const QString text = success                                       ? l->importSuccess()
                         : outcome == BackupImportOutcome::writeFailed ? l->storageWriteFailed()
                                                                       : l->importFailed();
    // Import notices use their own duration, kImportNoticeMs.
    say(text, success ? Tone::success : Tone::error, kImportNoticeMs);
}

LocalBridgeService *SettingsScreenModel::bridge() const
{
    return m_providers.localBridge();
}

QCoro::Task<void> SettingsScreenModel::setBridgeEnabled(bool enabled)
{
    // Without a bridge nothing happens.
    if (LocalBridgeService *service = bridge())
        co_await service->setEnabled(enabled);
}

QCoro::Task<void> SettingsScreenModel::copyBridgePin()
{
    QPointer<SettingsScreenModel> self(this);
    LocalBridgeService *service = bridge();
    // Nothing while another program may hold the port: it would be handed the PIN.
    const QString pin = service ? service->shareablePin() : QString();
    if (pin.isEmpty())
        co_return;
    const auto l = localizations();
    // Like every copied secret, the PIN leaves the clipboard again after a while.
    co_await m_providers.clipboard().copy(pin);
    if (self)
        say(l->localBridgePinCopied(), Tone::plain, kPinCopiedNoticeMs);
}

QCoro::Task<void> SettingsScreenModel::renewBridgePin()
{
    // The result of the new PIN is discarded; nothing here updates the screen.
    if (LocalBridgeService *service = bridge())
        (void)co_await service->regeneratePin();
}
