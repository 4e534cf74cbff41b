/*
 * Tests the forgot-password page and its model's field checks against a started ShellFixture. The
 * first case pushes a page built beforehand onto the root navigator, waits until the window is
 * exposed, then checks the button and label texts and the error shown after a reset with no
 * confirmation typed. The data-driven case builds only the model, with the same stub dependencies,
 * and calls checkFields directly. It compares both the boolean result and the error the model
 * records, showing which whitespace is trimmed and which check wins when several fail.
 */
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

// Stub restore step for the model's dependencies: it finishes at once with 0 and does no work.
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
    void fieldChecksTrimTheTexts_data();
    void fieldChecksTrimTheTexts();
};

void ForgotPasswordScreenTest::pageBuiltBeforeItIsPushedShowsItsTexts()
{
    ShellFixture f;
    f.start(false);
    // Apart from the fixture's auth and vault, every dependency is a stub: the restore step
    // returns noRestore, the per-provider check answers true for any provider, and the last one
    // answers false.
    auto model = std::make_shared<ForgotPasswordModel>(ForgotPasswordModel::Dependencies{
        f.providers->auth(), f.vault, [](CloudProvider, QString, QString) { return noRestore(); },
        [](CloudProvider) { return true; }, [] { return false; }});
    // The page has no parent when it is built; only the push below places it in the window.
    auto *page = new ForgotPasswordScreen(*f.providers, model);
    f.root->rootNavigator()->push(page);
    QVERIFY(QTest::qWaitForWindowExposed(f.root.get()));
    // Runs pending events so that anything queued by the push or by exposure has happened before
    // the texts are read.
    QCoreApplication::processEvents();

    QCOMPARE(page->resetButton()->text(), QStringLiteral("RESET PASSWORD"));
    QCOMPARE(page->cloudButton()->text(), QStringLiteral("Restore from Cloud Backup"));
    QStringList labels;
    for (const QLabel *label : page->findChildren<QLabel *>())
        labels << label->text();
    // On failure the message lists every label text found, joined by '|', so the missing one can
    // be compared with those present.
    QVERIFY2(labels.contains(QStringLiteral("Recover Vault")), qPrintable(labels.join(QLatin1Char('|'))));
    QVERIFY(labels.contains(QStringLiteral("Recovery Key")));

    // An error set later is shown in the page's language too.
    QTest::keyClicks(page->recoveryKeyField()->edit(), QStringLiteral("ABCD-EFGH-JKLM-NPQR"));
    // The confirmation is left empty, so the click below meets the same mismatch as the "empty
    // confirmation" data row.
    QTest::keyClicks(page->newPasswordField()->edit(), QStringLiteral("new harbour"));
    page->resetButton()->click();
    QCOMPARE(page->errorText(), QStringLiteral("New passwords do not match"));
}

// Registers the Error enum as a metatype so QTest::addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(ForgotPasswordModel::Error)

void ForgotPasswordScreenTest::fieldChecksTrimTheTexts_data()
{
    using Error = ForgotPasswordModel::Error;
    QTest::addColumn<QString>("recoveryKey");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<Error>("error");
    const QString key = QStringLiteral("ABCD-EFGH-JKLM-NPQR");
    const QString harbour = QStringLiteral("new harbour");
    QTest::newRow("the same") << key << harbour << harbour << Error::none;
    QTest::newRow("confirmation with blanks around it")
        << key << harbour << QStringLiteral("  new harbour ") << Error::none;
    // A tab counts as trimmed whitespace, the same as spaces.
    QTest::newRow("new password with blanks around it")
        << key << QStringLiteral(" new harbour\t") << harbour << Error::none;
    // Only leading and trailing whitespace is dropped: a doubled inner space still differs from
    // "new harbour".
    QTest::newRow("blank inside differs")
        << key << harbour << QStringLiteral("new  harbour") << Error::newPasswordsDoNotMatch;
    QTest::newRow("empty confirmation") << key << harbour << QString() << Error::newPasswordsDoNotMatch;
    // A key made only of blanks trims to empty, so the result is fillInAllFields, not a mismatch.
    QTest::newRow("recovery key of blanks") << QStringLiteral("   ") << harbour << harbour << Error::fillInAllFields;
    // The confirmation also differs here, yet fillInAllFields is expected, so the empty-field
    // check decides before the match check.
    QTest::newRow("new password of blanks") << key << QStringLiteral("  ") << QString() << Error::fillInAllFields;
}

void ForgotPasswordScreenTest::fieldChecksTrimTheTexts()
{
    QFETCH(QString, recoveryKey);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(ForgotPasswordModel::Error, error);
    ShellFixture f;
    f.start(false);
    ForgotPasswordModel model(ForgotPasswordModel::Dependencies{
        f.providers->auth(), f.vault, [](CloudProvider, QString, QString) { return noRestore(); },
        [](CloudProvider) { return true; }, [] { return false; }});
    // The result is true exactly when no error is expected. Comparing error() as well makes sure a
    // false result has the right reason.
    QCOMPARE(model.checkFields(recoveryKey, newPassword, confirmation), error == ForgotPasswordModel::Error::none);
    QCOMPARE(model.error(), error);
}

QTEST_MAIN(ForgotPasswordScreenTest)
#include "tst_forgot_password_screen.moc"
