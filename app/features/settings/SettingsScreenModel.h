#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class AppProviders;
class BackupService;
class BiometricPrompt;
class CloudBackupFlow;
class CloudConnections;
class LocalBridgeService;

// The state and the actions of the settings screen, free of widgets: what the screen shows
// beyond the application-wide state holders, and every action behind its rows. The screen
// supplies the windows it needs (password prompt, file dialog) through Windows and shows the
// notices this model raises.
class SettingsScreenModel : public QObject {
    Q_OBJECT
public:
    enum class Tone { plain, success, warning, error };
    struct Notice {
        QString text;
        Tone tone = Tone::plain;
        int durationMs = 0; // 0: the snack bar's standard time
    };

    struct Windows {
        // The password prompt page; nothing when the user closed it.
        std::function<QCoro::Task<std::optional<QString>>(QString title, QString message, bool requireConfirmation)>
            askPassword;
        // The file dialog for one ".json" file; nothing when the user chose none.
        std::function<QCoro::Task<std::optional<QString>>(QString title)> pickImportFile;
        // The desktop's security settings (where fingers are enrolled); false when none could
        // be opened.
        std::function<bool()> openSecuritySettings;
        // Where the share sheet is anchored: the window's centre.
        std::function<QRect()> shareAnchor;
        // An alert with cancel and overwrite-and-continue; true only for the latter.
        std::function<QCoro::Task<bool>(QString title, QString message)> confirm;
    };

    // The key hierarchy's biometric wrap and its stored flag.
    struct BiometricUnlock {
        std::function<QCoro::Task<void>()> enable;
        std::function<QCoro::Task<void>()> deleteKey;
        std::function<QCoro::Task<void>(bool)> setEnabledFlag;
    };

    static constexpr int kImportNoticeMs = 6000;
    static constexpr int kPinCopiedNoticeMs = 2000;
    static const QList<int> &autoLockChoices(); // 1, 5, 15, 30, 0

    SettingsScreenModel(AppProviders &providers, Windows windows, BiometricUnlock biometric, QObject *parent = nullptr);
    ~SettingsScreenModel() override;

    bool biometricEnabled() const { return m_biometricEnabled; }
    bool biometricAvailable() const { return m_biometricAvailable; }
    bool isExporting() const { return m_isExporting; }
    bool isImporting() const { return m_isImporting; }

    // "Never" for 0, else "After N min of inactivity".
    static QString autoLockLabel(const AppLocalizations &l, int minutes);

    QCoro::Task<void> checkBiometricStatus();
    QCoro::Task<void> toggleBiometric(bool value);
    void lockNow();
    QCoro::Task<void> exportVault();
    QCoro::Task<void> importVault();

    // The cloud stores and their backup and restore; null in runs without cloud stores.
    CloudConnections *cloud() const { return m_cloud; }
    CloudBackupFlow *cloudBackup() const { return m_cloudBackup; }

    // The browser bridge, or null when the run has none.
    LocalBridgeService *bridge() const;
    QCoro::Task<void> setBridgeEnabled(bool enabled);
    // Copies the PIN through the clipboard service, which takes it off again after 60 s.
    QCoro::Task<void> copyBridgePin();
    QCoro::Task<void> renewBridgePin();

signals:
    void changed();
    void notice(const SettingsScreenModel::Notice &notice);

private:
    std::unique_ptr<AppLocalizations> localizations() const;
    void say(const QString &text, Tone tone = Tone::plain, int durationMs = 0);
    // The steps of toggleBiometric: enrolment, the fingerprint check, the wrap and its flag; or
    // the flag, then the wrap's deletion. False when the toggle stops on the way (what stopped it
    // is said and the switch told); true when it is done.
    QCoro::Task<bool> turnBiometricOn(BiometricPrompt &prompt, const BiometricUnlock &biometric,
                                      const AppLocalizations &l);
    QCoro::Task<bool> turnBiometricOff(const BiometricUnlock &biometric);
    // Shared with the action that runs on it: the screen, and so this model, may end while a
    // file's key is still being derived (a lock, a language change), and the action then goes
    // on to its end on the service it began with.
    std::shared_ptr<BackupService> backup();

    AppProviders &m_providers;
    Windows m_windows;
    BiometricUnlock m_biometric;
    std::shared_ptr<BackupService> m_backup;
    CloudConnections *m_cloud = nullptr;
    CloudBackupFlow *m_cloudBackup = nullptr;
    bool m_biometricEnabled = false;
    bool m_biometricAvailable = false;
    bool m_isImporting = false;
    bool m_isExporting = false;
};
