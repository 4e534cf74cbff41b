#include "DrennvaleApp.h"
#include "core/CloudClientIds.h"
#include "core/DebugLog.h"
#include "core/PasswordStrengthEstimator.h"
#include "engine/Engine.h"
#include "engine/EngineView.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/editor/AddItemScreen.h"
#include "features/editor/CategoryPickerSheet.h"
#include "features/generator/GeneratorTab.h"
#include "features/recovery/ForgotPasswordScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/vault/StoreVaultItemSource.h"
#include "features/vault/VaultScreen.h"
#include "platform/DeepLinks.h"
#include "platform/DesktopLifecycleSource.h"
#include "platform/FprintdBiometricPrompt.h"
#include "platform/KeychainSecureStore.h"
#include "platform/QtOneShotTimer.h"
#include "platform/SettingsPreferencesStore.h"
#include "platform/SystemClock.h"
#include "platform/SystemColorScheme.h"
#include "services/bridge/LocalBridgeService.h"
#include "services/bridge/VaultBridgeAccess.h"
#include "services/cloud/ActiveStoreChooser.h"
#include "services/cloud/AutoSyncService.h"
#include "services/cloud/CloudStores.h"
#include "services/cloud/DeepLinkBrowserSignIn.h"
#include "services/cloud/DesktopGoogleAuthService.h"
#include "services/items/BreachCheckService.h"
#include "services/items/ClipboardSecretClipboard.h"
#include "services/items/ClipboardService.h"
#include "services/sync/SyncService.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SecureStorageService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "state/SecureStorageShellSettings.h"
#include "ui/AppFonts.h"
#include "ui/DialogShareSheet.h"

#include <QApplication>
#include <QTimer>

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
    DesktopGoogleAuthService googleAuth{keychain,
                                        SystemClock::instance(),
                                        {CloudClientIds::google(), CloudClientIds::googleSecret()},
                                        DesktopGoogleAuthService::systemBrowser(),
                                        {}};
    GoogleDriveService googleDrive{googleAuth, googleAuth.endpoints().apis.toString()};
    std::unique_ptr<DeepLinkBrowserSignIn> browserSignIn;
    std::unique_ptr<OneDriveService> oneDrive;
    std::unique_ptr<ICloudSyncService> iCloud;
    std::unique_ptr<CloudStores> stores;
    std::unique_ptr<ActiveStoreChooser> chooser;
    std::unique_ptr<AutoSyncService> autoSync;
    std::unique_ptr<VaultBridgeAccess> bridgeAccess;
    std::unique_ptr<LocalBridgeService> bridge;
};

// 0 weak, 1 fair, 2 good, 3 strong.
int strengthOf(const QString &password)
{
    return int(PasswordStrengthEstimator::evaluate(password));
}

// The cloud stores and the chooser of the active one; the Google sign-in saved before comes
// back in the background, and the OneDrive sign-in goes through the browser and a deep link.
void startCloudStores(Services &services, DeepLinks &deepLinks, Engine &engine)
{
    // The saved Google sign-in is restored in the background; nothing waits for it.
    (void)services.googleAuth.initialize(CloudClientIds::google());
    services.browserSignIn =
        std::make_unique<DeepLinkBrowserSignIn>(deepLinks, DesktopGoogleAuthService::systemBrowser());
    services.oneDrive = std::make_unique<OneDriveService>(services.keychain, SystemClock::instance(),
                                                          CloudClientIds::microsoft(), *services.browserSignIn);
    services.iCloud = std::make_unique<ICloudSyncService>(engine.messenger(), services.preferences);
    services.stores =
        std::make_unique<CloudStores>(CloudStores{services.googleDrive, *services.oneDrive, *services.iCloud});
    services.chooser = std::make_unique<ActiveStoreChooser>(services.preferences, services.googleDrive,
                                                            *services.oneDrive, *services.iCloud);
}

AppProviders *makeAppProviders(Services &services, DesktopLifecycleSource &lifecycle)
{
    AppProviders::Dependencies dependencies{services.preferences, services.settings, services.vault,
                                            services.clipboard,   lifecycle,         SystemClock::instance(),
                                            &strengthOf};
    dependencies.itemStore = &SqlCipherDatabaseService::_instance();
    dependencies.biometricPrompt = &services.biometricPrompt;
    dependencies.syncService = &services.sync;
    dependencies.cloudStores = services.stores.get();
    dependencies.verifyMasterPassword = [](QString password) {
        return CryptoService::verifyMasterPassword(std::move(password));
    };
    dependencies.breachRangeUrl = BreachCheckService::defaultBaseUrl();
    return new AppProviders(std::move(dependencies), qApp);
}

// The tabs, the item editor, the category picker and the browser bridge, each made when the
// shell first asks for it.
void installAppPages(AppProviders *providers, Services *services)
{
    providers->vaultTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new VaultScreen(p, std::make_unique<StoreVaultItemSource>(SqlCipherDatabaseService::_instance()),
                               parent);
    };
    providers->itemEditorPage = [](AppProviders &p, const AppProviders::ItemEditorRequest &request,
                                   QWidget *parent) -> QWidget * {
        auto *editor = new AddItemScreen(
            p, AddItemArgs{request.item, request.categoryType, request.templateEntry, request.initialPassword}, parent);
        // Built once the navigator has given the page its place in the window.
        QTimer::singleShot(0, editor, &AddItemScreen::start);
        return editor;
    };
    providers->categoryPicker = [](QWidget *context, std::function<void(std::optional<QString>)> done) {
        CategoryPickerSheet::show(context, std::nullopt, std::move(done));
    };
    providers->settingsTab = [services](AppProviders &p, QWidget *parent) -> QWidget * {
        SettingsScreenModel::BiometricUnlock biometric;
        biometric.enable = [] { return CryptoService::enableBiometricUnlock(); };
        biometric.deleteKey = [] { return CryptoService::deleteBiometricKey(); };
        biometric.setEnabledFlag = [services](bool on) { return services->secureStorage.setBiometricEnabled(on); };
        return new SettingsScreen(p, std::move(biometric), {}, parent);
    };
    providers->setLocalBridgeFactory([services, providers] {
        services->bridgeAccess = std::make_unique<VaultBridgeAccess>(services->sync, providers->vaultRefresh());
        services->bridge = std::make_unique<LocalBridgeService>(services->keychain, services->preferences,
                                                                SystemClock::instance(), *services->bridgeAccess);
        return services->bridge.get();
    });
    providers->generatorTab = [](AppProviders &tabProviders, QWidget *parent) -> QWidget * {
        return new GeneratorTab(tabProviders, parent);
    };
}

// The backup to the active store after changes to the items, while the vault is unlocked.
void startAutoSync(Services *services, AppProviders &providers)
{
    services->autoSync = std::make_unique<AutoSyncService>(AutoSyncService::Dependencies{
        std::make_unique<QtOneShotTimer>(), *services->chooser,
        [services](CloudStorageProvider &store) { return services->sync.autoSync(store); }, providers.vaultRefresh(),
        [] { return CryptoService::isUnlocked(); }});
    QObject::connect(&SqlCipherDatabaseService::_instance(), &DatabaseService::changes, services->autoSync.get(),
                     &AutoSyncService::onItemsChanged);
    providers.setAutoSync(services->autoSync.get());
}

DrennvaleApp *makeRootView(AppProviders *providers, Services &services, SystemColorScheme *colorScheme,
                           DesktopLifecycleSource *lifecycle)
{
    auto *root = new DrennvaleApp(*providers);
    providers->shareSheet = new DialogShareSheet(root, services.clipboardService);
    QObject::connect(colorScheme, &SystemColorScheme::changed, root, &DrennvaleApp::applyTheme);
    // The browser bridge and the desktop's lock and sleep signals start once the start screen
    // is up, so that they never delay the window or the unlock screen.
    QObject::connect(
        root, &DrennvaleApp::startScreenShown, qApp,
        [providers, lifecycle] {
            lifecycle->watchDesktopSignals();
            providers->localBridge();
        },
        Qt::SingleShotConnection);
    return root;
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
    auto *deepLinks = new DeepLinks(engine->messenger(), qApp);
    startCloudStores(*services, *deepLinks, *engine);
    AppProviders *providers = makeAppProviders(*services, *lifecycle);
    installAppPages(providers, services);
    startAutoSync(services, *providers);
    ForgotPasswordScreen::install(*providers);
    providers->setSystemPrefersDark([colorScheme] { return colorScheme->prefersDark(); });
    DrennvaleApp *root = makeRootView(providers, *services, colorScheme, lifecycle);
    engine->view()->setRootView(root);
    return 0;
}
