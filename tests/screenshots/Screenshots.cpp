#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/generator/GeneratorTab.h"
#include "features/home/MainScreen.h"
#include "features/onboarding/OnboardingScreen.h"
#include "features/vault/AddItemScreen.h"
#include "features/vault/CategoryPickerSheet.h"
#include "services/items/PasskeyService.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/Navigator.h"
#include "ui/OverlayHost.h"
#include "ui/PasswordFieldBox.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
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

std::unique_ptr<ShellFixture> make(const QString &theme, const QString &language, bool firstLaunch,
                                   QSize size = QSize(960, 720))
{
    auto f = std::make_unique<ShellFixture>();
    f->settings.theme = theme;
    f->settings.language = language;
    f->start(firstLaunch, size);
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
    }
}

// Pushes an editor onto the open vault and fills its inputs by key.
AddItemScreen *openEditor(ShellFixture &f, AddItemArgs args, const QList<std::pair<QString, QString>> &values)
{
    auto *editor = new AddItemScreen(*f.providers, std::move(args));
    f.root->rootNavigator()->push(editor);
    editor->start();
    settle(50);
    for (const auto &[key, value] : values) {
        if (QLineEdit *edit = editor->input(key))
            QTest::keyClicks(edit, value);
    }
    return editor;
}

void renderEditor(const QString &suffix, const QString &theme)
{
    auto f = make(theme, QStringLiteral("en"), false);
    f->providers->generatorTab = [](AppProviders &providers, QWidget *parent) -> QWidget * {
        return new GeneratorTab(providers, parent);
    };
    TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
    settle(100);
    f->screen<MainScreen>()->selectTab(1);
    save(*f, QStringLiteral("generator-tab-") + suffix);
    f->screen<MainScreen>()->selectTab(0);

    AddItemScreen *login = openEditor(
        *f, AddItemArgs{}, {{"__title", "Shop"}, {"username", "ann@example.org"}, {"password", "Pa55 word!"}});
    save(*f, QStringLiteral("editor-login-") + suffix);
    login->findChild<QPushButton *>(QStringLiteral("GenerateButton"))->click();
    save(*f, QStringLiteral("editor-generator-sheet-") + suffix);
    f->root->overlay()->dismissAllModals();
    f->root->findChild<QPushButton *>(QStringLiteral("CategorySelector"))->click();
    save(*f, QStringLiteral("category-picker-") + suffix);
    f->root->overlay()->dismissAllModals();
    f->root->rootNavigator()->pop();

    AddItemArgs card;
    card.categoryType = QStringLiteral("creditCard");
    openEditor(*f, card,
               {{"__title", "Visa"},
                {"cardHolder", "Ann Example"},
                {"cardNumber", "4111 1111 1111 1111"},
                {"expiryDate", "12/30"},
                {"cvv", "123"}});
    save(*f, QStringLiteral("editor-card-") + suffix);
    f->root->rootNavigator()->pop();

    AddItemArgs identity;
    identity.categoryType = QStringLiteral("identity");
    openEditor(*f, identity,
               {{"__title", "ID card"},
                {"fullName", "Juergen Example"},
                {"identityNumber", "X1234567"},
                {"dateOfBirth", "1990-04-01"}});
    save(*f, QStringLiteral("editor-identity-") + suffix);
    f->root->rootNavigator()->pop();

    PasswordTemplate shop;
    shop.id = QStringLiteral("examplehub");
    shop.categoryId = QStringLiteral("development");
    shop.name = QStringLiteral("ExampleHub");
    shop.color = QStringLiteral("#24292E");
    shop.urls = {QStringLiteral("https://examplehub.test")};
    shop.fields = {{QStringLiteral("field_username"), QStringLiteral("text")},
                   {QStringLiteral("field_password"), QStringLiteral("password"), true},
                   {QStringLiteral("field_totp_seed"), QStringLiteral("password"), true}};
    AddItemArgs fromTemplate;
    fromTemplate.templ = shop;
    AddItemScreen *templ = openEditor(
        *f, fromTemplate,
        {{"field_username", "ann"}, {"field_password", "Pa55 word!"}, {"field_totp_seed", "JBSWY3DPEHPK3PXP"}});
    templ->model()->setPasskey(PasskeyService::createPasskey(QStringLiteral("examplehub.test"),
                                                             QStringLiteral("ExampleHub"), QStringLiteral("ann")));
    save(*f, QStringLiteral("editor-template-totp-passkey-") + suffix);
    f->root->rootNavigator()->pop();
}

// The screens of the way in, in one language at the smallest window size.
void renderLanguage(const QString &language, const QString &theme)
{
    const QSize smallest(420, 560);
    const QString suffix = language + QLatin1Char('-') + (theme.endsWith(QLatin1String("dark")) ? "dark" : "light");
    {
        auto f = make(theme, language, true, smallest);
        save(*f, QStringLiteral("onboarding-") + suffix);
        f->screen<OnboardingScreen>()->goToPage(OnboardingScreen::kPageCount - 1);
        save(*f, QStringLiteral("onboarding-last-") + suffix);
        f->providers->auth().showSetup();
        settle(50);
        AuthScreen *auth = f->screen<AuthScreen>();
        QTest::keyClicks(auth->passwordField()->edit(), QStringLiteral("sunny harbour"));
        QTest::keyClicks(auth->confirmField()->edit(), QStringLiteral("sunny"));
        save(*f, QStringLiteral("create-password-") + suffix);
        TaskRunner::run(f->providers->auth().setupMasterPassword(QStringLiteral("sunny harbour 42")));
        settle(50);
        // Pressed before the key is revealed: the snack bar tells the user to look first.
        f->screen<RecoveryKeyDisplayScreen>()->pressConfirm();
        save(*f, QStringLiteral("recovery-key-") + suffix);
        f->screen<RecoveryKeyDisplayScreen>()->reveal();
        save(*f, QStringLiteral("recovery-key-revealed-") + suffix);
    }
    {
        auto f = make(theme, language, false, smallest);
        AuthScreen *auth = f->screen<AuthScreen>();
        auth->model().setCooldownTickMs(3'600'000);
        for (int i = 0; i < 3; ++i)
            TaskRunner::run(auth->model().submit(QStringLiteral("wrong guess"), {}));
        save(*f, QStringLiteral("unlock-cooldown-") + suffix);
        TaskRunner::run(f->providers->auth().unlockWithPassword(f->vault.password));
        save(*f, QStringLiteral("tab-shell-") + suffix);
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
    renderEditor(QStringLiteral("light"), QStringLiteral("ThemeMode.light"));
    renderEditor(QStringLiteral("dark"), QStringLiteral("ThemeMode.dark"));
    renderLanguage(QStringLiteral("de"), QStringLiteral("ThemeMode.light"));
    renderLanguage(QStringLiteral("ar"), QStringLiteral("ThemeMode.dark"));
    renderLanguage(QStringLiteral("ur"), QStringLiteral("ThemeMode.light"));
    renderLanguage(QStringLiteral("ja"), QStringLiteral("ThemeMode.dark"));
    return 0;
}
