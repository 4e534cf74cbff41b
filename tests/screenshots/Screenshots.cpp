#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/home/MainScreen.h"
#include "features/onboarding/OnboardingScreen.h"
#include "features/settings/SettingsScreen.h"
#include "services/bridge/BridgeVaultAccess.h"
#include "services/bridge/LocalBridgeService.h"
#include "support/InMemorySecureStore.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordInputPage.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// Renders the main screens over fakes into PNG files for review: scripts/screenshots.
namespace {

QString g_folder;

void settle(int ms = 400)
{
    QTest::qWait(ms);
}

void save(ShellFixture &f, const QString &name)
{
    settle();
    const QString path = QDir(g_folder).filePath(name + QStringLiteral(".png"));
    if (!f.root->grab().save(path))
        qFatal("could not write %s", qPrintable(path));
    qInfo("screenshots: %s", qPrintable(path));
}

// The bridge card needs a bridge; its vault routes are never asked here.
class IdleBridgeVault final : public BridgeVaultAccess {
public:
    bool isUnlocked() const override { return false; }
    QCoro::Task<QString> exportEnvelope() override { co_return QString(); }
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString) override { co_return BridgeMergeResult{}; }
    QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json, QString, QString) override
    {
        co_return BridgeAssertionResult{};
    }
    void bumpVaultRefresh() override {}
};

QCoro::Task<void> noKey()
{
    co_return;
}

QCoro::Task<void> noFlag(bool)
{
    co_return;
}

// The settings tab (with the bridge switched on), scrolled to the top and to the bottom, and
// the password prompt of an export.
void renderSettings(ShellFixture &f, const QString &suffix)
{
    InMemorySecureStore keychain;
    IdleBridgeVault bridgeVault;
    LocalBridgeService::Options options;
    options.port = 0;
    LocalBridgeService bridge(keychain, f.preferences, f.clock, bridgeVault, options);
    (void)QTest::qWaitFor([&] { return bridge.isInitialized(); }, 5000);
    TaskRunner::run(bridge.setEnabled(true));
    f.providers->setLocalBridgeFactory([&bridge] { return &bridge; });
    f.providers->settingsTab = [](AppProviders &p, QWidget *parent) -> QWidget * {
        return new SettingsScreen(p, {&noKey, &noKey, &noFlag}, {}, parent);
    };
    auto *main = f.root->findChild<MainScreen *>();
    if (!main)
        qFatal("no tab shell");
    main->selectTab(2);
    save(f, QStringLiteral("settings-") + suffix);
    auto *settings = f.root->findChild<SettingsScreen *>();
    auto *scroll = settings->findChild<QScrollArea *>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    save(f, QStringLiteral("settings-bottom-") + suffix);
    PasswordInputPage *page = PasswordInputPage::push(settings, QStringLiteral("Export Vault"),
                                                      QStringLiteral("Choose a password for the backup file."), true,
                                                      [](std::optional<QString>) {});
    if (page) {
        QTest::keyClicks(page->passwordField()->edit(), QStringLiteral("backup pass"));
        save(f, QStringLiteral("password-prompt-") + suffix);
        page->close();
    }
    settle(100);
    bridge.dispose();
}

std::unique_ptr<ShellFixture> make(const QString &theme, const QString &language, bool firstLaunch)
{
    auto f = std::make_unique<ShellFixture>();
    f->settings.theme = theme;
    f->settings.language = language;
    f->start(firstLaunch, QSize(960, 720));
    settle(100);
    return f;
}

void renderTheme(const QString &suffix, const QString &theme, const QString &language)
{
    {
        auto f = make(theme, language, true);
        save(*f, QStringLiteral("onboarding-") + suffix);
        f->screen<OnboardingScreen>()->goToPage(OnboardingScreen::kPageCount - 1);
        save(*f, QStringLiteral("onboarding-last-") + suffix);
        f->providers->auth().showSetup();
        settle(50);
        AuthScreen *auth = f->screen<AuthScreen>();
        QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("sunny harbour 42"));
        QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("sunny harbour 42"));
        save(*f, QStringLiteral("create-password-") + suffix);
        TaskRunner::run(f->providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
        save(*f, QStringLiteral("recovery-key-") + suffix);
        f->screen<RecoveryKeyDisplayScreen>()->reveal();
        save(*f, QStringLiteral("recovery-key-revealed-") + suffix);
    }
    {
        auto f = make(theme, language, false);
        AuthScreen *auth = f->screen<AuthScreen>();
        auth->model().setCooldownTickMs(3'600'000);
        for (int i = 0; i < 5; ++i)
            TaskRunner::run(auth->model().submit(QStringLiteral("wrong guess"), {}));
        save(*f, QStringLiteral("unlock-cooldown-") + suffix);
        TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
        save(*f, QStringLiteral("tab-shell-") + suffix);
        renderSettings(*f, suffix);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_folder);
    renderTheme(QStringLiteral("light"), QStringLiteral("ThemeMode.light"), QStringLiteral("en"));
    renderTheme(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"), QStringLiteral("en"));
    {
        auto f = make(QStringLiteral("ThemeMode.light"), QStringLiteral("ar"), true);
        save(*f, QStringLiteral("onboarding-arabic"));
    }
    {
        auto f = make(QStringLiteral("ThemeMode.dark"), QStringLiteral("ar"), false);
        save(*f, QStringLiteral("unlock-arabic"));
        TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
        renderSettings(*f, QStringLiteral("arabic"));
    }
    return 0;
}
