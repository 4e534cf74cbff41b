#include "AppProviders.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/editor/AddItemScreen.h"
#include "features/editor/ItemAvatar.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "ui/OverlayHost.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The editor's own rows on a new item: custom fields, the tag choice and the colour sheet,
// driven through their widgets as a user would.
class EditorFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void customFieldRows_data();
    void customFieldRows();
    void tagChoice_data();
    void tagChoice();
    void otherTagIsAFifthEntry();
    void colourSheetMarksAndSetsTheColour();

private:
    QPushButton *addFieldButton() const;
    QPushButton *rowButton(int row, int which) const; // 0: remove, 1: eye
    void settle() const;

    InMemoryPreferences preferences;
    FakeShellSettings settings;
    CryptoVaultAccess vault;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock;
    QTemporaryDir dir;
    std::unique_ptr<SqlCipherDatabaseService> database;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<LocalizationScope> scope;
    std::unique_ptr<QWidget> root;
    AddItemScreen *editor = nullptr;
    const AppLocalizations *l = nullptr;
};

void EditorFormTest::initTestCase()
{
    settings.language = QStringLiteral("en");
    SqlCipherDatabaseService::initializeSqlCipher();
    database = std::make_unique<SqlCipherDatabaseService>(dir.path(), clock, 30);
    AppProviders::Dependencies deps{
        preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }};
    deps.itemStore = database.get();
    providers = std::make_unique<AppProviders>(deps);
    scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
}

void EditorFormTest::init()
{
    root = std::make_unique<QWidget>();
    root->resize(700, 900);
    scope->attach(root.get());
    new OverlayHost(root.get());
    editor = new AddItemScreen(*providers, AddItemArgs{}, root.get());
    editor->setGeometry(root->rect());
    root->show();
    editor->start();
    l = AppLocalizations::of(editor);
    QVERIFY(l);
    QTRY_VERIFY(!editor->model()->isLoading());
    settle();
}

void EditorFormTest::cleanup()
{
    root.reset();
    editor = nullptr;
}

void EditorFormTest::settle() const
{
    // The form is rebuilt on the next turn after a row is added or removed.
    QTest::qWait(5);
}

QPushButton *EditorFormTest::addFieldButton() const
{
    for (QPushButton *button : editor->findChildren<QPushButton *>(QStringLiteral("OutlinedButton")))
        if (button->text() == l->addItemAddField())
            return button;
    return nullptr;
}

QPushButton *EditorFormTest::rowButton(int row, int which) const
{
    QLineEdit *anchor = editor->findChild<QLineEdit *>(
        (which == 0 ? QStringLiteral("CustomFieldName%1") : QStringLiteral("CustomFieldValue%1")).arg(row));
    if (!anchor)
        return nullptr;
    // Each card holds the row's remove button (the one with the delete tip) and its eye.
    for (QPushButton *button : anchor->parentWidget()->findChildren<QPushButton *>()) {
        if ((button->toolTip() == l->delete_()) == (which == 0))
            return button;
    }
    return nullptr;
}

void EditorFormTest::customFieldRows_data()
{
    // Steps: "+" adds a row, "n<row>=<text>" types a name, "v<row>=<text>" a value, "h<row>"
    // flips the eye, "-<row>" removes. Expected: label=value[*] per row, * when hidden.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one row typed") << QStringList{"+", "nPIN", "v1234"} << QStringList{"PIN=1234"};
    QTest::newRow("hidden row") << QStringList{"+", "nPIN", "v1234", "h0"} << QStringList{"PIN=1234*"};
    QTest::newRow("hidden twice is shown") << QStringList{"+", "v9", "h0", "h0"} << QStringList{"=9"};
    QTest::newRow("remove the first of two keeps the second")
        << QStringList{"+", "nA", "va", "h0", "+", "n1=B", "v1=b", "-0"} << QStringList{"B=b"};
    QTest::newRow("remove the last of three")
        << QStringList{"+", "nA", "+", "n1=B", "h1", "+", "n2=C", "-2"} << QStringList{"A=", "B=*"};
    QTest::newRow("edit after a remove lands on the right row")
        << QStringList{"+", "nA", "+", "n1=B", "-0", "v0=after"} << QStringList{"B=after"};
    QTest::newRow("eye after a remove flips the right row")
        << QStringList{"+", "nA", "+", "n1=B", "-0", "h0"} << QStringList{"B=*"};
    QTest::newRow("all removed") << QStringList{"+", "+", "-1", "-0"} << QStringList{};
}

void EditorFormTest::customFieldRows()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    for (const QString &step : steps) {
        const char kind = step.at(0).toLatin1();
        QString rest = step.mid(1);
        int row = 0;
        if (const int eq = rest.indexOf(QLatin1Char('=')); eq > 0 && (kind == 'n' || kind == 'v')) {
            row = rest.left(eq).toInt();
            rest = rest.mid(eq + 1);
        } else if (kind == 'h' || kind == '-') {
            row = rest.toInt();
        }
        if (kind == '+') {
            QPushButton *add = addFieldButton();
            QVERIFY(add);
            QTest::mouseClick(add, Qt::LeftButton);
        } else if (kind == 'n' || kind == 'v') {
            auto *edit = editor->findChild<QLineEdit *>(
                (kind == 'n' ? QStringLiteral("CustomFieldName%1") : QStringLiteral("CustomFieldValue%1")).arg(row));
            QVERIFY2(edit, qPrintable(step));
            edit->selectAll();
            QTest::keyClicks(edit, rest);
        } else {
            QPushButton *button = rowButton(row, kind == '-' ? 0 : 1);
            QVERIFY2(button, qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        settle();
    }

    QStringList shown;
    const QList<ItemCustomField> &fields = editor->model()->customFields();
    for (int i = 0; i < fields.size(); ++i) {
        shown << fields[i].label + QLatin1Char('=') + fields[i].value + (fields[i].isObscured ? "*" : "");
        // The value input shows what the model holds, masked when hidden.
        auto *value = editor->findChild<QLineEdit *>(QStringLiteral("CustomFieldValue%1").arg(i));
        QVERIFY(value);
        QCOMPARE(value->text(), fields[i].value);
        QCOMPARE(value->echoMode(), fields[i].isObscured ? QLineEdit::Password : QLineEdit::Normal);
    }
    QCOMPARE(shown, expected);
    QVERIFY(!editor->findChild<QLineEdit *>(QStringLiteral("CustomFieldName%1").arg(fields.size())));
}

void EditorFormTest::tagChoice_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("stored");
    QTest::newRow("general") << 0 << QStringLiteral("General");
    QTest::newRow("personal") << 1 << QStringLiteral("Personal");
    QTest::newRow("work") << 2 << QStringLiteral("Work");
    QTest::newRow("finance") << 3 << QStringLiteral("Finance");
}

void EditorFormTest::tagChoice()
{
    QFETCH(int, index);
    QFETCH(QString, stored);
    auto *combo = editor->findChild<QComboBox *>(QStringLiteral("TagChoice"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 4);
    QCOMPARE(editor->model()->tag(), QStringLiteral("General"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("General"));
    const QString shown[4] = {l->general(), l->personal(), l->work(), l->finance()};
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    QCOMPARE(combo->currentText(), shown[index]);
    QCOMPARE(editor->model()->tag(), stored);
    // The choice survives a rebuild of the form.
    QTest::mouseClick(addFieldButton(), Qt::LeftButton);
    settle();
    combo = editor->findChild<QComboBox *>(QStringLiteral("TagChoice"));
    QCOMPARE(combo->currentData().toString(), stored);
}

void EditorFormTest::otherTagIsAFifthEntry()
{
    editor->model()->setTag(QStringLiteral("Holiday"));
    QTest::mouseClick(addFieldButton(), Qt::LeftButton);
    settle();
    auto *combo = editor->findChild<QComboBox *>(QStringLiteral("TagChoice"));
    QCOMPARE(combo->count(), 5);
    QCOMPARE(combo->currentText(), QStringLiteral("Holiday"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("Holiday"));
}

void EditorFormTest::colourSheetMarksAndSetsTheColour()
{
    auto *avatar = editor->findChild<ItemAvatar *>();
    QVERIFY(avatar);
    OverlayHost *overlay = OverlayHost::of(editor);
    QVERIFY(overlay);
    const QList<quint32> &palette = AddItemModel::palette();
    QCOMPARE(palette.size(), 20);
    const quint32 chosen = palette.at(7);

    QTest::mouseClick(avatar, Qt::LeftButton);
    QCOMPARE(overlay->modalCount(), 1);
    QWidget *sheet = root->findChild<QWidget *>(QStringLiteral("ColorSheet"));
    QVERIFY(sheet);
    QCOMPARE(sheet->findChildren<QPushButton *>().size(), 20);
    auto *swatch = sheet->findChild<QPushButton *>(QStringLiteral("Swatch_%1").arg(chosen, 8, 16, QLatin1Char('0')));
    QVERIFY(swatch);
    QTest::mouseClick(swatch, Qt::LeftButton);
    QTRY_COMPARE(overlay->modalCount(), 0);
    QCOMPARE(editor->model()->selectedColor(), std::optional<quint32>(chosen));
    QCOMPARE(avatar->color(), QColor::fromRgba(chosen));

    // Opened again, the sheet marks the chosen colour and only it.
    QTest::mouseClick(avatar, Qt::LeftButton);
    QCOMPARE(overlay->modalCount(), 1);
    QList<QWidget *> sheets = root->findChildren<QWidget *>(QStringLiteral("ColorSheet"));
    sheet = sheets.last();
    int marked = 0;
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        if (button->property("marked").toBool()) {
            ++marked;
            QCOMPARE(button->objectName(), QStringLiteral("Swatch_%1").arg(chosen, 8, 16, QLatin1Char('0')));
        }
    }
    QCOMPARE(marked, 1);
}

QTEST_MAIN(EditorFormTest)
#include "tst_editor_form.moc"
