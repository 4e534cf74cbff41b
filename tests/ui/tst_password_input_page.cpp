/*
 * Tests that drive the password page through a Navigator in a real window, the way its callers
 * meet it. Each test builds a window, attaches an English LocalizationScope, gives the Navigator a
 * plain label as its first route, and pushes the page with PasswordInputPage::push and a callback
 * that records the optional answer. The test then types into the fields and leaves through a
 * button, a key or a direct call. It checks what the callback received, the navigator's stack,
 * where the focus went, and that the fields were emptied. QtTest runs init before every test
 * function, so each one starts with the same fonts and theme.
 */
#include "l10n/LocalizationScope.h"
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/Navigator.h"
#include "ui/PasswordFieldBox.h"
#include "ui/PasswordInputPage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// The password page as its callers meet it: what each way of leaving it hands back, what it
// refuses with confirmation, and that no way of leaving it keeps the typed text in its fields.
class PasswordInputPageTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void eachWayOfLeaving_data();
    void eachWayOfLeaving();
    void closesUnderAPagePushedAboveIt_data();
    void closesUnderAPagePushedAboveIt();
    void fieldLabelsStayWhileTyping();
    void keysFollowTheFields_data();
    void keysFollowTheFields();
};

// Runs before each test function, so fonts follow the English UI language and the theme is the one
// applied with false, whichever test ran before.
void PasswordInputPageTest::init()
{
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
    AppTheme::apply(false);
}

void PasswordInputPageTest::eachWayOfLeaving_data()
{
    QTest::addColumn<bool>("confirmation");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QVariant>("result"); // a string, or invalid for "nothing"
    QTest::addColumn<bool>("showsError");
    // The leading and trailing spaces and the plus sign are part of the expected result, so a row
    // passes only if the page hands the text back exactly as typed, untrimmed.
    const QString secret = QStringLiteral("  tr+ailing secret ");
    QTest::newRow("typed, continue") << false << secret << QString() << "continue" << true << QVariant(secret) << false;
    QTest::newRow("typed, Enter") << false << secret << QString() << "enter" << true << QVariant(secret) << false;
    // An empty password without confirmation still closes the page. QVariant(QString()) is valid,
    // so the row expects an empty string rather than no answer, unlike the close and Escape rows,
    // which pass an invalid QVariant.
    QTest::newRow("empty, continue") << false << QString() << QString() << "continue" << true << QVariant(QString())
                                     << false;
    QTest::newRow("typed, close") << false << secret << QString() << "close" << true << QVariant() << false;
    QTest::newRow("typed, Escape") << false << secret << QString() << "escape" << true << QVariant() << false;
    QTest::newRow("confirmed alike") << true << secret << secret << "continue" << true << QVariant(secret) << false;
    QTest::newRow("confirmed alike, Enter in the last field")
        << true << secret << secret << "enter" << true << QVariant(secret) << false;
    // A mismatch keeps the page open and shows an error. The callback must not run at all, so
    // closes is false and result is invalid.
    QTest::newRow("confirmation differs")
        << true << secret << QStringLiteral("other") << "continue" << false << QVariant() << true;
    QTest::newRow("confirmation, nothing typed")
        << true << QString() << QString() << "continue" << false << QVariant() << true;
    QTest::newRow("confirmation, Escape") << true << secret << secret << "escape" << true << QVariant() << false;
}

void PasswordInputPageTest::eachWayOfLeaving()
{
    QFETCH(bool, confirmation);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, action);
    QFETCH(bool, closes);
    QFETCH(QVariant, result);
    QFETCH(bool, showsError);

    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    window.resize(420, 640);
    auto *navigator = new Navigator(&window);
    navigator->resize(window.size());
    auto *first = new QLabel(QStringLiteral("first"));
    navigator->setFirstRoute(first);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The answer is tracked apart from got because closing without a result also calls back, with
    // std::nullopt, which got alone cannot tell from no call.
    bool answered = false;
    std::optional<QString> got;
    // The QPointer turns null once the page is deleted, which the final QTRY_VERIFY waits for.
    QPointer<PasswordInputPage> page =
        PasswordInputPage::push(first, QStringLiteral("Export"), QStringLiteral("A password for the file"),
                                confirmation, [&](std::optional<QString> value) {
                                    answered = true;
                                    got = std::move(value);
                                });
    QVERIFY(page);
    // The edits are held through QPointer too because they may be gone with the page by the time
    // the checks run; hence the guarded checks below.
    QPointer<QLineEdit> passwordEdit = page->passwordField()->edit();
    QPointer<QLineEdit> confirmEdit = page->confirmField()->edit();
    QTest::keyClicks(passwordEdit, password);
    if (confirmation)
        QTest::keyClicks(confirmEdit, confirm);

    if (action == QLatin1String("continue")) {
        page->continueButton()->click();
    } else if (action == QLatin1String("enter")) {
        // Enter is pressed in the last field: the confirmation field when there is one, otherwise
        // the password field.
        QLineEdit *last = confirmation ? confirmEdit.data() : passwordEdit.data();
        last->setFocus();
        QTest::keyClick(last, Qt::Key_Return);
    } else if (action == QLatin1String("close")) {
        page->closeButton()->click();
    } else {
        page->passwordField()->edit()->setFocus();
        QTest::keyClick(page->passwordField()->edit(), Qt::Key_Escape);
    }

    // In every row the callback has run exactly when the page is expected to close.
    QCOMPARE(answered, closes);
    if (!closes) {
        QCOMPARE(navigator->top(), page.data());
        QVERIFY(!page->passwordError().isEmpty() || !page->confirmError().isEmpty());
        QCOMPARE(showsError, true);
        // Nothing was handed back, and what was typed stays for the user to mend.
        QCOMPARE(passwordEdit->text(), password);
        return;
    }
    // A valid expected result means a value was handed back. For example, the close row expects an
    // invalid QVariant, so got must be empty.
    QCOMPARE(got.has_value(), result.isValid());
    if (got)
        QCOMPARE(*got, result.toString());
    // Whichever way it closed, the fields no longer hold what was typed.
    if (passwordEdit)
        QVERIFY(passwordEdit->text().isEmpty());
    if (confirmEdit)
        QVERIFY(confirmEdit->text().isEmpty());
    // The deletion may be deferred to the event loop, so this polls until the QPointer clears.
    QTRY_VERIFY(!page);
}

void PasswordInputPageTest::closesUnderAPagePushedAboveIt_data()
{
    QTest::addColumn<bool>("submit");
    QTest::newRow("continue") << true;
    QTest::newRow("close") << false;
}

// The page is not on top when it finishes, because a label was pushed above it. Leaving it must
// remove only the page and leave the label in place.
void PasswordInputPageTest::closesUnderAPagePushedAboveIt()
{
    QFETCH(bool, submit);
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    auto *navigator = new Navigator(&window);
    navigator->resize(420, 640);
    navigator->setFirstRoute(new QLabel(QStringLiteral("first")));
    window.show();
    bool answered = false;
    std::optional<QString> got;
    QPointer<PasswordInputPage> page = PasswordInputPage::push(navigator->top(), QStringLiteral("Export"), QString(),
                                                               false, [&](std::optional<QString> value) {
                                                                   answered = true;
                                                                   got = std::move(value);
                                                               });
    QVERIFY(page);
    QTest::keyClicks(page->passwordField()->edit(), QStringLiteral("secret"));
    bool aboveAnswered = false;
    QPointer<QLabel> above = new QLabel(QStringLiteral("above"));
    // The label's callback counts as answered only when the label itself is popped.
    navigator->push(above, [&](std::optional<QVariant>) { aboveAnswered = true; });

    if (submit)
        page->submit();
    else
        page->close();
    QVERIFY(answered);
    QCOMPARE(got, submit ? std::optional<QString>(QStringLiteral("secret")) : std::nullopt);
    // The page itself is gone; the one above it is still the user's.
    QCOMPARE(navigator->depth(), 2);
    QCOMPARE(navigator->top(), above.data());
    QVERIFY(!aboveAnswered);
    QTRY_VERIFY(!page);
    // Popping the label answers its own callback and leaves only the first route, which shows that
    // the page was already gone from the stack.
    navigator->pop();
    QVERIFY(aboveAnswered);
    QCOMPARE(navigator->depth(), 1);
}

void PasswordInputPageTest::fieldLabelsStayWhileTyping()
{
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    auto *navigator = new Navigator(&window);
    navigator->resize(420, 640);
    navigator->setFirstRoute(new QLabel(QStringLiteral("first")));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const AppLocalizations &l = localization.localizations();
    // No callback is given; the test only looks at the labels after typing into both fields.
    PasswordInputPage *page = PasswordInputPage::push(navigator->top(), QStringLiteral("Export"), QString(), true, {});
    QVERIFY(page);
    QTest::keyClicks(page->passwordField()->edit(), QStringLiteral("typed"));
    QTest::keyClicks(page->confirmField()->edit(), QStringLiteral("typed"));
    const std::pair<QLabel *, QString> labels[] = {{page->passwordLabel(), l.password()},
                                                   {page->confirmLabel(), l.ui2ConfirmPassword()}};
    for (const auto &[label, text] : labels) {
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), text);
        // Above its field, whole.
        QVERIFY(label->geometry().bottom() <= label->buddy()->parentWidget()->geometry().top());
        // A label at least as wide as its size hint shows its whole text, not a clipped part of
        // it.
        QVERIFY(label->width() >= label->sizeHint().width());
    }
    page->close();
}

void PasswordInputPageTest::keysFollowTheFields_data()
{
    // Keys pressed, one after the other, where the focus is; the page starts with the focus in
    // the password field and the same text typed in both fields.
    QTest::addColumn<bool>("confirmation");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("focusedAfter"); // password, confirm, eye, continue; or closed
    // The keys are stored as ints in a QList<int> column and turned back into Qt::Key when
    // pressed.
    const int tab = Qt::Key_Tab, ret = Qt::Key_Return;
    QTest::newRow("confirmation: Tab goes to the confirmation") << true << QList<int>{tab} << "confirm";
    QTest::newRow("confirmation: then the eye") << true << QList<int>{tab, tab} << "eye";
    QTest::newRow("confirmation: then continue") << true << QList<int>{tab, tab, tab} << "continue";
    QTest::newRow("confirmation: Backtab from it goes back") << true << QList<int>{tab, Qt::Key_Backtab} << "password";
    QTest::newRow("confirmation: Return goes to the confirmation") << true << QList<int>{ret} << "confirm";
    // The first Return moves the focus from the password field to the confirmation field; the
    // second Return there submits, since both fields hold the same text.
    QTest::newRow("confirmation: Return twice submits") << true << QList<int>{ret, ret} << "closed";
    QTest::newRow("confirmation: Tab, then Return submits") << true << QList<int>{tab, ret} << "closed";
    // Without a confirmation field, Tab from the password goes straight to the show-password
    // toggle of the same field box.
    QTest::newRow("one field: Tab goes to the eye") << false << QList<int>{tab} << "eye";
    QTest::newRow("one field: Return submits") << false << QList<int>{ret} << "closed";
}

void PasswordInputPageTest::keysFollowTheFields()
{
    QFETCH(bool, confirmation);
    QFETCH(QList<int>, keys);
    QFETCH(QString, focusedAfter);
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    window.resize(420, 640);
    auto *navigator = new Navigator(&window);
    navigator->resize(window.size());
    navigator->setFirstRoute(new QLabel(QStringLiteral("first")));
    window.show();
    // The window must be active for focus changes and key clicks to reach its widgets.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    std::optional<QString> got;
    QPointer<PasswordInputPage> page =
        PasswordInputPage::push(navigator->top(), QStringLiteral("Export"), QString(), confirmation,
                                [&](std::optional<QString> value) { got = std::move(value); });
    QVERIFY(page);
    // The page gives the focus to its password field once it is on screen.
    QTRY_COMPARE(QApplication::focusWidget(), page->passwordField()->edit());
    const QString secret = QStringLiteral("same secret");
    // The confirmation field is filled first; the explicit setFocus below then puts the focus back
    // on the password field, so every row starts there whatever the typing did to the focus.
    QTest::keyClicks(page->confirmField()->edit(), secret);
    QTest::keyClicks(page->passwordField()->edit(), secret);
    page->passwordField()->edit()->setFocus(Qt::OtherFocusReason);
    const QHash<QString, QWidget *> named{{QStringLiteral("password"), page->passwordField()->edit()},
                                          {QStringLiteral("confirm"), page->confirmField()->edit()},
                                          {QStringLiteral("eye"), page->passwordField()->toggle()},
                                          {QStringLiteral("continue"), page->continueButton()}};

    // Each key goes to whatever holds the focus at that moment, so a sequence follows the page's
    // own focus moves. For example, Tab then Backtab lands back on the password field.
    for (const int key : keys) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key(key));
    }

    // Closed rows expect the callback to have received the text typed in both fields.
    if (focusedAfter == QLatin1String("closed")) {
        QCOMPARE(got, std::optional<QString>(secret));
        return;
    }
    // In the remaining rows nothing was handed back and the page still exists.
    QVERIFY(!got);
    QVERIFY(page);
    // The expected name is looked up in the table above; a name missing from it yields nullptr,
    // which would fail the comparison.
    QCOMPARE(QApplication::focusWidget(), named.value(focusedAfter));
}

QTEST_MAIN(PasswordInputPageTest)
#include "tst_password_input_page.moc"
