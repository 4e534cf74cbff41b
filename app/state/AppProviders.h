#pragma once

#include "core/RefreshCounter.h"
#include "models/PasswordTemplate.h"
#include "models/VaultItem.h"
#include "services/cloud/ActiveCloudProviderNotifier.h"
#include "state/AuthNotifier.h"
#include "state/AutoLockNotifier.h"
#include "state/LocaleNotifier.h"
#include "state/TemplateCatalogueProviders.h"
#include "state/TextStateHolder.h"
#include "state/ThemeNotifier.h"

#include <QCoroTask>
#include <QUrl>
#include <optional>

#include <QObject>
#include <functional>

class BiometricPrompt;
class Clock;
class DatabaseService;
class ShareSheet;
class LifecycleSource;
class LocalBridgeService;
class PreferencesStore;
class QWidget;
class SecretClipboard;
class ShellSettingsStore;
class SyncScheduler;
class SyncService;
struct CloudStores;
class VaultAccess;

// The application-wide services and state holders, one of each for the whole run. Screens
// reach everything through it; only the composition root (or a test) fills it.
class AppProviders : public QObject {
    Q_OBJECT
public:
    using TabFactory = std::function<QWidget *(AppProviders &providers, QWidget *parent)>;
    // What the item editor opens on: an item to edit, or a category type (and a template, or a
    // generated password) to add.
    struct ItemEditorRequest {
        std::optional<VaultItem> item;
        QString categoryType = QStringLiteral("credential");
        std::optional<PasswordTemplate> templateEntry;
        std::optional<QString> initialPassword;
    };
    // A full page that pops with true after a save or a deletion, with nothing on going back.
    using ItemEditorFactory =
        std::function<QWidget *(AppProviders &providers, const ItemEditorRequest &request, QWidget *parent)>;
    // The category picker sheet over context; done gets the chosen category type, or nothing.
    using CategoryPicker =
        std::function<void(QWidget *context, std::function<void(std::optional<QString> categoryType)> done)>;
    using PasswordCheck = std::function<QCoro::Task<bool>(QString password)>;
    // A password's strength as the strength meters rate it: 0 weak, 1 fair, 2 good, 3 strong.
    using StrengthRater = std::function<int(const QString &password)>;

    struct Dependencies {
        PreferencesStore &preferences;
        ShellSettingsStore &settings;
        VaultAccess &vault;
        SecretClipboard &clipboard;
        LifecycleSource &lifecycle;
        const Clock &clock;
        StrengthRater strength;
        SyncScheduler *sync = nullptr;
        LocaleNotifier::DeviceLocale deviceLocale = &QLocale::system;
        // Whether the desktop prefers dark colours (the system theme mode).
        std::function<bool()> systemPrefersDark = [] { return false; };
        // The item store the vault list reads and the editor writes (none: the list has no items
        // to show, and the editor falls back to the store of the run).
        DatabaseService *itemStore = nullptr;
        // Asks the key hierarchy whether a password is the master password; changes nothing.
        PasswordCheck verifyMasterPassword = {};
        BiometricPrompt *biometricPrompt = nullptr;
        // The breach-check range service.
        QUrl breachRangeUrl = {};
        // The sync service of the run (backup, restore, two-way sync), when there is one.
        SyncService *syncService = nullptr;
        // The cloud stores; absent in shells that do not sync.
        CloudStores *cloudStores = nullptr;
    };

    explicit AppProviders(Dependencies dependencies, QObject *parent = nullptr);

    PreferencesStore &preferences() const { return m_deps.preferences; }
    ShellSettingsStore &secureStorage() const { return m_deps.settings; }
    VaultAccess &vault() const { return m_deps.vault; }
    SecretClipboard &clipboard() const { return m_deps.clipboard; }
    LifecycleSource &lifecycle() const { return m_deps.lifecycle; }
    const Clock &clock() const { return m_deps.clock; }
    SyncScheduler *autoSync() const { return m_deps.sync; }
    SyncService *syncService() const { return m_deps.syncService; }
    // The browser bridge, created on first use by the factory the composition root installs
    // (creating it loads the PIN and starts the server when the bridge is turned on); null when
    // the run has none (tests).
    LocalBridgeService *localBridge();
    void setLocalBridgeFactory(std::function<LocalBridgeService *()> factory)
    {
        m_localBridgeFactory = std::move(factory);
    }
    DatabaseService &database() const;
    // Automatic sync needs the refresh counter held here, so it arrives after construction,
    // before the root view reads it.
    void setAutoSync(SyncScheduler *sync) { m_deps.sync = sync; }
    CloudStores *cloudStores() const { return m_deps.cloudStores; }
    const StrengthRater &strength() const { return m_deps.strength; }
    bool systemPrefersDark() const { return m_deps.systemPrefersDark(); }
    DatabaseService *itemStore() const { return m_deps.itemStore; }
    const PasswordCheck &verifyMasterPassword() const { return m_deps.verifyMasterPassword; }
    BiometricPrompt *biometricPrompt() const { return m_deps.biometricPrompt; }
    QUrl breachRangeUrl() const { return m_deps.breachRangeUrl; }
    // The template catalogue as the picker watches it.
    TemplateCatalogueProviders &templates() { return m_templates; }
    void setSystemPrefersDark(std::function<bool()> probe) { m_deps.systemPrefersDark = std::move(probe); }

    AuthNotifier &auth() { return m_auth; }
    ThemeNotifier &theme() { return m_theme; }
    LocaleNotifier &locale() { return m_locale; }
    AutoLockNotifier &autoLockMinutes() { return m_autoLock; }
    TextStateHolder &vaultCategoryFilter() { return m_filter; }
    TextStateHolder &vaultSort() { return m_sort; }
    RefreshCounter &vaultRefresh() { return m_refresh; }
    ActiveCloudProviderNotifier &activeCloudProvider() { return m_activeCloud; }

    // The window counts as dark in the dark mode, or in the system mode on a dark desktop.
    bool isDark() const;

    // The screens of the three tabs; later parts install theirs. Unset ones show a placeholder.
    TabFactory vaultTab;
    TabFactory generatorTab;
    TabFactory settingsTab;
    // The forgot-password page pushed from the unlock screen; without it the link is hidden.
    TabFactory forgotPasswordPage;
    // The item editor (AddItemScreen); while it is unset the vault list opens nothing.
    ItemEditorFactory itemEditorPage;
    // The category picker of the add flow; while it is unset the add flow asks for a login.
    CategoryPicker categoryPicker;
    // The share sheet of the window, set once the window exists.
    ShareSheet *shareSheet = nullptr;

private:
    Dependencies m_deps;
    AuthNotifier m_auth;
    ThemeNotifier m_theme;
    LocaleNotifier m_locale;
    AutoLockNotifier m_autoLock;
    TextStateHolder m_filter{QStringLiteral("All Items")};
    TextStateHolder m_sort{QStringLiteral("title_asc")};
    RefreshCounter m_refresh;
    TemplateCatalogueProviders m_templates;
    ActiveCloudProviderNotifier m_activeCloud;
    std::function<LocalBridgeService *()> m_localBridgeFactory;
    LocalBridgeService *m_localBridge = nullptr;
};
