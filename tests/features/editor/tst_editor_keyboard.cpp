/*
 * Drives the add-item editor with the keyboard in a shown, active window and checks where the
 * focus goes and where the focused widget lies. Providers and database are built once, while each
 * test opens its own editor with a category, a layout direction and a size, and cleanup destroys
 * it. Widgets are identified by nameOf and compared as rectangles in the scroll area's viewport.
 * One test walks Tab and Backtab through an expected list of stops and checks side-by-side rows in
 * both directions. The other checks that each focused widget stays inside the viewport and off the
 * save button.
 */
#include "core/DebugLog.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/editor/AddItemScreen.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "ui/OverlayHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// The editor driven by the keyboard in a shown, active window: Tab visits the inputs in reading
// order, and the input that has the focus is never under the save button that floats over the
// bottom of the form.
class EditorKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void focusedInputIsClearOfTheSaveButton_data();
    void focusedInputIsClearOfTheSaveButton();

private:
    void openEditor(const QString &categoryType, Qt::LayoutDirection direction, QSize size);
    QWidget *named(const QString &name) const;
    static QString nameOf(const QWidget *widget);
    // Where `widget` lies over the form's viewport, and where the save button does.
    QRect inViewport(const QWidget *widget) const;

    InMemoryPreferences m_preferences;
    FakeShellSettings m_settings;
    CryptoVaultAccess m_vault;
    FakeSecretClipboard m_clipboard;
    FakeLifecycleSource m_lifecycle;
    FakeClock m_clock;
    QTemporaryDir m_dir;
    std::unique_ptr<SqlCipherDatabaseService> m_database;
    std::unique_ptr<AppProviders> m_providers;
    std::unique_ptr<LocalizationScope> m_scope;
    std::unique_ptr<QWidget> m_root;
    AddItemScreen *m_editor = nullptr;
    QScrollArea *m_scroll = nullptr;
};

void EditorKeyboardTest::initTestCase()
{
    DebugLog::silence();
    m_settings.language = QStringLiteral("en");
    SqlCipherDatabaseService::initializeSqlCipher();
    m_database = std::make_unique<SqlCipherDatabaseService>(m_dir.path(), m_clock, 30);
    AppProviders::Dependencies deps{
        m_preferences, m_settings, m_vault, m_clipboard, m_lifecycle, m_clock, [](const QString &) { return 3; }};
    deps.itemStore = m_database.get();
    m_providers = std::make_unique<AppProviders>(deps);
    m_scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
}

void EditorKeyboardTest::cleanup()
{
    m_root.reset();
    m_editor = nullptr;
    m_scroll = nullptr;
}

void EditorKeyboardTest::openEditor(const QString &categoryType, Qt::LayoutDirection direction, QSize size)
{
    m_root = std::make_unique<QWidget>();
    m_root->resize(size);
    // The direction is set on the root before the editor is built under it, so the editor's
    // widgets inherit it.
    m_root->setLayoutDirection(direction);
    m_scope->attach(m_root.get());
    new OverlayHost(m_root.get());
    AddItemArgs args;
    args.categoryType = categoryType;
    m_editor = new AddItemScreen(*m_providers, args, m_root.get());
    m_editor->setGeometry(m_root->rect());
    m_root->show();
    m_editor->start();
    // Keyboard focus moves only within the active window, so the root is made active and the test
    // waits until the window system confirms it.
    QApplication::setActiveWindow(m_root.get());
    QVERIFY(QTest::qWaitForWindowActive(m_root.get()));
    QTRY_VERIFY(!m_editor->model()->isLoading());
    // The first scroll area under the editor serves as the form's viewport for every geometry
    // check.
    m_scroll = m_editor->findChild<QScrollArea *>();
    QVERIFY(m_scroll);
    // The short wait lets the form's first rebuild finish before any widget is looked up.
    QTest::qWait(5);
}

// Names a widget for comparisons and messages, trying in order its focusKey property, its object
// name, its push-button text and its class name, and giving '(none)' for null. Example: a button
// whose focusKey is Eye_cvv is named Eye_cvv even if it also has an object name.
QString EditorKeyboardTest::nameOf(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(none)");
    const QString key = widget->property("focusKey").toString();
    if (!key.isEmpty())
        return key;
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    if (const auto *button = qobject_cast<const QPushButton *>(widget))
        return button->text();
    return QString::fromLatin1(widget->metaObject()->className());
}

QWidget *EditorKeyboardTest::named(const QString &name) const
{
    // The first visible widget under the editor with the name wins, so hidden widgets sharing a
    // name are skipped; null is returned when none matches.
    for (QWidget *widget : m_editor->findChildren<QWidget *>()) {
        if (widget->isVisible() && nameOf(widget) == name)
            return widget;
    }
    return nullptr;
}

QRect EditorKeyboardTest::inViewport(const QWidget *widget) const
{
    const QWidget *viewport = m_scroll->viewport();
    // Mapping through global coordinates works for any widget, whether or not it sits inside the
    // viewport itself.
    return QRect(viewport->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
}

void EditorKeyboardTest::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // The focus stops from the first, Tab after Tab; the first two of them stand side by side
    // in one row when `row` is set.
    QTest::addColumn<QStringList>("stops");
    QTest::addColumn<bool>("row");
    const QStringList identity{QStringLiteral("Input_dateOfBirth"), QStringLiteral("Input_dateOfIssue"),
                               QStringLiteral("Input_dateOfExpiry"), QStringLiteral("TagChoice")};
    // The card stops include each hidden field's eye button right after its input.
    const QStringList card{QStringLiteral("Input_cardNumber"), QStringLiteral("Input_expiryDate"),
                           QStringLiteral("Input_cvv"),        QStringLiteral("Eye_cvv"),
                           QStringLiteral("Input_pin"),        QStringLiteral("Eye_pin"),
                           QStringLiteral("TagChoice")};
    QTest::newRow("identity dates") << "identity" << Qt::LeftToRight << identity << false;
    // With row set, only identity.mid(1, 2) is walked, namely the issue and expiry dates, and
    // those two must also stand on one line.
    QTest::newRow("identity dates, issue beside expiry") << "identity" << Qt::LeftToRight << identity.mid(1, 2) << true;
    QTest::newRow("identity dates, right to left") << "identity" << Qt::RightToLeft << identity << false;
    QTest::newRow("identity dates, right to left, issue beside expiry")
        << "identity" << Qt::RightToLeft << identity.mid(1, 2) << true;
    QTest::newRow("payment card") << "creditCard" << Qt::LeftToRight << card << false;
    QTest::newRow("payment card, expiry beside security code")
        << "creditCard" << Qt::LeftToRight << card.mid(1, 2) << true;
    QTest::newRow("payment card, right to left") << "creditCard" << Qt::RightToLeft << card << false;
}

void EditorKeyboardTest::tabFollowsReadingOrder()
{
    QFETCH(QString, category);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QStringList, stops);
    QFETCH(bool, row);
    openEditor(category, direction, QSize(700, 900));
    QWidget *first = named(stops.first());
    QVERIFY2(first, qPrintable(stops.first()));
    // TabFocusReason makes the start look to the focused widget like an arrival by Tab.
    first->setFocus(Qt::TabFocusReason);
    QCOMPARE(nameOf(QApplication::focusWidget()), stops.first());

    if (row) {
        // The row reads from its leading side: the left, or the right in a right-to-left layout.
        QWidget *second = named(stops.at(1));
        QVERIFY(second);
        const QRect a = inViewport(first), b = inViewport(second);
        QVERIFY(a.top() < b.bottom() && b.top() < a.bottom()); // on one line
        // In a left-to-right layout the first ends before the second starts; right to left mirrors
        // this. Example: first at x 0..300 and second at 320..620 passes left to right.
        QVERIFY(direction == Qt::LeftToRight ? a.right() < b.left() : b.right() < a.left());
    }

    // Each Tab goes to whatever holds the focus and must land on the next stop in the list.
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(nameOf(QApplication::focusWidget()), stops.at(i));
    }
    // Backtab walks the same stops back.
    for (qsizetype i = stops.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(nameOf(QApplication::focusWidget()), stops.at(i));
    }
}

void EditorKeyboardTest::focusedInputIsClearOfTheSaveButton_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("how"); // "add field": Add New Field pressed; "tab": Tab from the title on
    QTest::newRow("add new field, login") << "credential"
                                          << "add field";
    QTest::newRow("add new field, secure note") << "secureNote"
                                                << "add field";
    QTest::newRow("tab through a new login") << "credential"
                                             << "tab";
    QTest::newRow("tab through a new payment card") << "creditCard"
                                                    << "tab";
}

void EditorKeyboardTest::focusedInputIsClearOfTheSaveButton()
{
    QFETCH(QString, category);
    QFETCH(QString, how);
    // Short enough that the form scrolls under the button.
    openEditor(category, Qt::LeftToRight, QSize(700, 420));
    const AppLocalizations *l = AppLocalizations::of(m_editor);
    QVERIFY(l);
    // The save button must overlap the viewport, so that a field hidden under it is a case the
    // checks can actually meet.
    const QRect viewport = m_scroll->viewport()->rect();
    const QRect save = inViewport(m_editor->saveButton());
    QVERIFY(viewport.intersects(save));
    QPushButton *add = nullptr;
    for (QPushButton *button : m_editor->findChildren<QPushButton *>(QStringLiteral("OutlinedButton")))
        if (button->text() == l->addItemAddField())
            add = button;
    QVERIFY(add);

    // Fails when the widget's viewport rectangle leaves the viewport or touches the save button's.
    // The message gives the rectangle and the save button's top.
    const auto checkClear = [&](const QWidget *widget, const QString &what) {
        const QRect at = inViewport(widget);
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5, save button from y %6")
                                  .arg(what)
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(at.width())
                                  .arg(at.height())
                                  .arg(save.top());
        QVERIFY2(viewport.contains(at), qPrintable(where));
        QVERIFY2(!at.intersects(save), qPrintable(where));
    };

    if (how == QLatin1String("add field")) {
        // Pressed with the page scrolled to the button, which sits just above the save button.
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
        QTest::qWait(5);
        QTest::mouseClick(add, Qt::LeftButton);
        // Polls until the new row's value input exists, then waits 20 ms more for the form to
        // scroll and place the focus.
        QTRY_VERIFY(m_editor->findChild<QLineEdit *>(QStringLiteral("CustomFieldValue0")));
        QTest::qWait(20);
        QWidget *focused = QApplication::focusWidget();
        // The new row's name input is the one that takes the focus.
        QCOMPARE(nameOf(focused), QStringLiteral("CustomFieldName0"));
        checkClear(focused, nameOf(focused));
        // The new row's value input below it too.
        checkClear(m_editor->findChild<QLineEdit *>(QStringLiteral("CustomFieldValue0")),
                   QStringLiteral("CustomFieldValue0"));
        // Typed text lands in the focused field, in sight.
        QTest::keyClicks(focused, QStringLiteral("Recovery"));
        // QList::value gives a default field when the model holds none, so a missing row fails on
        // the comparison rather than by reading out of range.
        QCOMPARE(m_editor->model()->customFields().value(0).label, QStringLiteral("Recovery"));
        return;
    }

    // The walk starts from the title input, arriving as by Tab.
    m_editor->input(QStringLiteral("__title"))->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // At most 40 Tabs are sent, stopping once the add-field button has the focus. Every stop must
    // be inside the editor and clear of the save button.
    for (int i = 0; i < 40 && QApplication::focusWidget() != add; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(5);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused && m_editor->isAncestorOf(focused));
        visited << nameOf(focused);
        checkClear(focused, nameOf(focused));
    }
    // The loop must end on the add-field button rather than on the cap, and it must have passed
    // the tag choice. The visited names form the failure message.
    QVERIFY2(QApplication::focusWidget() == add, qPrintable(visited.join(QLatin1String(", "))));
    QVERIFY2(visited.contains(QStringLiteral("TagChoice")), qPrintable(visited.join(QLatin1String(", "))));
}

QTEST_MAIN(EditorKeyboardTest)
#include "tst_editor_keyboard.moc"
