#include "AppProviders.h"
#include "DrennvaleApp.h"
#include "core/DebugLog.h"
#include "core/PasswordStrengthEstimator.h"
#include "engine/Engine.h"
#include "engine/EngineView.h"
#include "features/auth/CryptoVaultAccess.h"
#include "platform/DeepLinks.h"
#include "platform/DesktopLifecycleSource.h"
#include "platform/FprintdBiometricPrompt.h"
#include "platform/KeychainSecureStore.h"
#include "platform/SettingsPreferencesStore.h"
#include "platform/SystemClock.h"
#include "platform/SystemColorScheme.h"
#include "services/items/ClipboardSecretClipboard.h"
#include "services/items/BreachCheckService.h"
#include "services/items/ClipboardService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SecureStorageService.h"
#include "state/SecureStorageShellSettings.h"
#include "services/sync/SyncService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/bridge/VaultBridgeAccess.h"
#include "ui/AppFonts.h"
#include "ui/DialogShareSheet.h"
#include "features/vault/StoreVaultItemSource.h"
#include "features/vault/VaultScreen.h"
#include "features/settings/SettingsScreen.h"

#include <QApplication>

namespace {

// The one set of real services of the run; they live until the process ends.
struct Services {
    SettingsPreferencesStore preferences;
    KeychainSecureStore keychain;
    FprintdBiometricPrompt biometricPrompt;
    SecureStorageService secureStorage{preferences, keychain};
    SecureStorageShellSettings settings{secureStorage};
    CryptoVaultAccess vault;
    ClipboardService clipboardService;
    ClipboardSecretClipboard clipboard{clipboardService};
    SyncService sync{SqlCipherDatabaseService::_instance()};
    std::unique_ptr<VaultBridgeAccess> bridgeAccess;
    std::unique_ptr<LocalBridgeService> bridge;
};

// 0 weak, 1 fair, 2 good, 3 strong.
int strengthOf(const QString &password)
{
    return int(PasswordStrengthEstimator::evaluate(password));
}

} // namespace

// The App library's only exported symbol: the engine calls it once, on the UI thread, after the
// host has created the window and registered its plug-ins.
extern "C" __attribute__((visibility("default"))) int drennvale_app_main(Engine *engine)
{
    if (!engine)
        return 1;
    DebugLog::silence();
    // The monospace and icon fonts come from the installed font files, never from the network.
    AppFonts::registerApplicationFontsInBackground();
    SqlCipherDatabaseService::initializeSqlCipher();

    auto *services = new Services;
    CryptoService::install(services->keychain, services->preferences, &services->biometricPrompt);
    auto *lifecycle = new DesktopLifecycleSource(qApp);
    auto *colorScheme = new SystemColorScheme(qApp);
    new DeepLinks(engine->messenger(), qApp);
    AppProviders::Dependencies dependencies{services->preferences, services->settings, services->vault,
                                            services->clipboard,         *lifecycle,         SystemClock::instance(),
                                            &strengthOf};
    dependencies.itemStore = &SqlCipherDatabaseService::_instance();
    dependencies.biometricPrompt = &services->biometricPrompt;
    dependencies.syncService = &services->sync;
    dependencies.verifyMasterPassword = [](QString password) { return CryptoService::verifyMasterPassword(std::move(password)); };
    dependencies.breachRangeUrl = BreachCheckService::defaultBaseUrl();
    auto *providers = new AppProviders(std::move(dependencies), qApp);
    providers->vaultTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new VaultScreen(p, std::make_unique<StoreVaultItemSource>(SqlCipherDatabaseService::_instance()), parent);
    };
    providers->settingsTab = [services](AppProviders &p, QWidget *parent) -> QWidget * {
        SettingsScreenModel::BiometricUnlock biometric;
        biometric.enable = [] { return CryptoService::enableBiometricUnlock(); };
        biometric.deleteKey = [] { return CryptoService::_deleteBiometricDek(); };
        biometric.setEnabledFlag = [services](bool on) { return services->secureStorage.setBiometricEnabled(on); };
        return new SettingsScreen(p, std::move(biometric), {}, parent);
    };
    providers->setLocalBridgeFactory([services, providers] {
        services->bridgeAccess = std::make_unique<VaultBridgeAccess>(services->sync, providers->vaultRefresh());
        services->bridge = std::make_unique<LocalBridgeService>(services->keychain, services->preferences,
                                                                SystemClock::instance(), *services->bridgeAccess);
        return services->bridge.get();
    });
    providers->setSystemPrefersDark([colorScheme] { return colorScheme->prefersDark(); });
    auto *root = new DrennvaleApp(*providers);
    providers->shareSheet = new DialogShareSheet(root, services->clipboardService);
    QObject::connect(colorScheme, &SystemColorScheme::changed, root, &DrennvaleApp::applyTheme);
    // The browser bridge starts after the first frame, so that it never delays the window.
    QObject::connect(
        root, &DrennvaleApp::firstFrameShown, qApp,
        [providers] { providers->localBridge(); },
        Qt::SingleShotConnection);
    engine->view()->setRootView(root);
    return 0;
}
