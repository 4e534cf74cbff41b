#include "features/auth/AuthScreen.h"
#include "features/auth/RecoveryKeyDisplayScreen.h"
#include "features/home/MainScreen.h"
#include "features/onboarding/OnboardingScreen.h"
#include "support/ShellFixture.h"
#include "support/TaskRunner.h"
#include "ui/PasswordFieldBox.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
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
    renderLanguage(QStringLiteral("de"), QStringLiteral("ThemeMode.light"));
    renderLanguage(QStringLiteral("ar"), QStringLiteral("ThemeMode.dark"));
    renderLanguage(QStringLiteral("ur"), QStringLiteral("ThemeMode.light"));
    renderLanguage(QStringLiteral("ja"), QStringLiteral("ThemeMode.dark"));
    return 0;
}
