#pragma once

#include "core/RefreshCounter.h"
#include "features/auth/AuthNotifier.h"
#include "features/auth/AuthScreenModel.h"
#include "state/AutoLockNotifier.h"
#include "state/LocaleNotifier.h"
#include "state/TextStateHolder.h"
#include "state/ThemeNotifier.h"

#include <QObject>
#include <functional>

class Clock;
class LifecycleSource;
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

    struct Dependencies {
        PreferencesStore &preferences;
        ShellSettingsStore &settings;
        VaultAccess &vault;
        SecretClipboard &clipboard;
        LifecycleSource &lifecycle;
        const Clock &clock;
        AuthScreenModel::StrengthRater strength;
        SyncScheduler *sync = nullptr;
        LocaleNotifier::DeviceLocale deviceLocale = &QLocale::system;
        // Whether the desktop prefers dark colours (the system theme mode).
        std::function<bool()> systemPrefersDark = [] { return false; };
        // The sync service and the cloud stores; absent in shells that do not sync.
        SyncService *syncService = nullptr;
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
    // Automatic sync needs the refresh counter held here, so it arrives after construction,
    // before the root view reads it.
    void setAutoSync(SyncScheduler *sync) { m_deps.sync = sync; }
    SyncService *syncService() const { return m_deps.syncService; }
    CloudStores *cloudStores() const { return m_deps.cloudStores; }
    const AuthScreenModel::StrengthRater &strength() const { return m_deps.strength; }
    bool systemPrefersDark() const { return m_deps.systemPrefersDark(); }
    void setSystemPrefersDark(std::function<bool()> probe) { m_deps.systemPrefersDark = std::move(probe); }

    AuthNotifier &auth() { return m_auth; }
    ThemeNotifier &theme() { return m_theme; }
    LocaleNotifier &locale() { return m_locale; }
    AutoLockNotifier &autoLockMinutes() { return m_autoLock; }
    TextStateHolder &vaultCategoryFilter() { return m_filter; }
    TextStateHolder &vaultSort() { return m_sort; }
    RefreshCounter &vaultRefresh() { return m_refresh; }

    // The window counts as dark in the dark mode, or in the system mode on a dark desktop.
    bool isDark() const;

    // The screens of the three tabs; later parts install theirs. Unset ones show a placeholder.
    TabFactory vaultTab;
    TabFactory generatorTab;
    TabFactory settingsTab;
    // The forgot-password page pushed from the unlock screen; without it the link is hidden.
    TabFactory forgotPasswordPage;

private:
    Dependencies m_deps;
    AuthNotifier m_auth;
    ThemeNotifier m_theme;
    LocaleNotifier m_locale;
    AutoLockNotifier m_autoLock;
    TextStateHolder m_filter{QStringLiteral("All Items")};
    TextStateHolder m_sort{QStringLiteral("title_asc")};
    RefreshCounter m_refresh;
};
