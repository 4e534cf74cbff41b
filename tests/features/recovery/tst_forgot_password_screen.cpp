#include "features/recovery/ForgotPasswordModel.h"
#include "features/recovery/ForgotPasswordScreen.h"
#include "state/AuthNotifier.h"
#include "support/ShellFixture.h"
#include "ui/Navigator.h"
#include "ui/PasswordFieldBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

QCoro::Task<int> noRestore()
{
    co_return 0;
}

} // namespace

// The forgot-password page as the unlock screen opens it: built away from the window, then
// pushed.
class ForgotPasswordScreenTest : public QObject {
    Q_OBJECT

private slots:
    void pageBuiltBeforeItIsPushedShowsItsTexts();
};

void ForgotPasswordScreenTest::pageBuiltBeforeItIsPushedShowsItsTexts()
{
    ShellFixture f;
    f.start(false);
    auto model = std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
        f.providers->auth(), f.vault, [](CloudProvider, QString, QString) { return noRestore(); },
        [](CloudProvider) { return true; }, [] { return false; }});
    auto *page = new ForgotPasswordScreen(*f.providers, model);
    f.root->rootNavigator()->push(page);
    QVERIFY(QTest::qWaitForWindowExposed(f.root.get()));
    QCoreApplication::processEvents();

    QCOMPARE(page->resetButton()->text(), QStringLiteral("RESET PASSWORD"));
    QCOMPARE(page->cloudButton()->text(), QStringLiteral("Restore from Cloud Backup"));
    QStringList labels;
    for (const QLabel *label : page->findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("Recover Vault")), qPrintable(labels.join(QLatin1Char('|'))));
    QVERIFY(labels.contains(QStringLiteral("Recovery Key")));

    // An error set later is shown in the page's language too.
    QTest::keyClicks(page->recoveryKeyField()->edit(), QStringLiteral("ABCD-EFGH-JKLM-NPQR"));
    QTest::keyClicks(page->newPasswordField()->edit(), QStringLiteral("new harbour"));
    page->resetButton()->click();
    QCOMPARE(page->errorText(), QStringLiteral("New passwords do not match"));
}

QTEST_MAIN(ForgotPasswordScreenTest)
#include "tst_forgot_password_screen.moc"
