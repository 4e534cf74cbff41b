/*
 * Drives the add-item editor's own rows through their widgets and checks the model behind them.
 * The rows covered are custom fields (added, typed, hidden and removed), the tag choice, the
 * colour sheet, a one-time-code link typed or pasted, the scroll position after a rebuild, and the
 * template avatar. One database and one AppProviders are built once in initTestCase and shared by
 * every test. Before each test, init opens a fresh editor on a new root widget; cleanup destroys
 * it, so no test sees another's widgets. Widgets are found by object name, and settle waits out
 * the rebuild that follows a change before anything is looked up again.
 */
#include "features/auth/CryptoVaultAccess.h"
#include "features/editor/AddItemScreen.h"
#include "features/editor/ItemAvatar.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "models/TemplateCategoryStyle.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "ui/OverlayHost.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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
    void oneTimeLinkTypedOrPasted_data();
    void oneTimeLinkTypedOrPasted();
    void rebuildKeepsThePlace_data();
    void templateAvatarIsTheLogoBadge_data();
    void templateAvatarIsTheLogoBadge();
    void rebuildKeepsThePlace();

private:
    QPushButton *addFieldButton() const;
    QPushButton *rowButton(int row, int which) const; // 0: remove, 1: eye
    void settle() const;
    void openEditor(const AddItemArgs &args);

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
    // The callable at the end of the dependencies returns 3 for any string it is given.
    AppProviders::Dependencies deps{
        preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }};
    // The item store is set on the dependencies before AppProviders is built from them, so the
    // providers are built with this temporary database as their item store.
    deps.itemStore = database.get();
    providers = std::make_unique<AppProviders>(deps);
    scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
}

void EditorFormTest::init()
{
    // Each test starts from an editor for a new item with default arguments; the tests that need a
    // template call openEditor again with their own arguments.
    openEditor(AddItemArgs{});
}

void EditorFormTest::openEditor(const AddItemArgs &args)
{
    // Assigning a new root destroys the previous one and every widget under it, including the
    // editor and overlay host. A second call within a test therefore replaces what init opened.
    root = std::make_unique<QWidget>();
    root->resize(700, 900);
    // The localisation scope is attached to the root before the editor is created under it, so
    // AppLocalizations::of can find it from the editor.
    scope->attach(root.get());
    // The overlay host is parented to the root, which owns it. The colour sheet test reaches it
    // from the editor through OverlayHost::of.
    new OverlayHost(root.get());
    editor = new AddItemScreen(*providers, args, root.get());
    editor->setGeometry(root->rect());
    root->show();
    editor->start();
    // The localisations are read again on every open because each call makes a new editor.
    l = AppLocalizations::of(editor);
    QVERIFY(l);
    // Polls until the model has finished loading, then lets the first rebuild pass before any
    // widget is searched.
    QTRY_VERIFY(!editor->model()->isLoading());
    settle();
}

void EditorFormTest::cleanup()
{
    // Destroying the root deletes the editor it owns, so the raw pointer is cleared with it.
    root.reset();
    editor = nullptr;
}

void EditorFormTest::settle() const
{
    // The form is rebuilt on the next turn after a row is added or removed.
    QTest::qWait(5);
}

// Looks among the editor's outlined buttons for the one whose text is the localised add-field
// label. Returns null when none matches.
QPushButton *EditorFormTest::addFieldButton() const
{
    for (QPushButton *button : editor->findChildren<QPushButton *>(QStringLiteral("OutlinedButton")))
        if (button->text() == l->addItemAddField())
            return button;
    return nullptr;
}

// The row's name input anchors the search for the remove button (which 0), and its value input
// anchors the search for the eye (which 1). Both are searched among the anchor's parent's
// children, and null is returned when the input does not exist.
QPushButton *EditorFormTest::rowButton(int row, int which) const
{
    QLineEdit *anchor = editor->findChild<QLineEdit *>(
        (which == 0 ? QStringLiteral("CustomFieldName%1") : QStringLiteral("CustomFieldValue%1")).arg(row));
    if (!anchor)
        return nullptr;
    // Each card holds the row's remove button (the one with the delete tip) and its eye.
    for (QPushButton *button : anchor->parentWidget()->findChildren<QPushButton *>()) {
        // Both sides are booleans. With which 0, the first button whose tip is the delete text
        // wins; otherwise, the first whose tip is anything else wins. Example: which 1 on a card
        // holding remove and eye skips remove and returns the eye.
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
    // Trace: row A is hidden and row B holds b, then row 0 is removed. The survivor moves to index
    // 0 and keeps B's text and its shown state.
    QTest::newRow("remove the first of two keeps the second")
        << QStringList{"+", "nA", "va", "h0", "+", "n1=B", "v1=b", "-0"} << QStringList{"B=b"};
    // Row 1 is hidden before row 2 is removed, so what remains is A with an empty value and B
    // hidden, giving A= and B=*.
    QTest::newRow("remove the last of three")
        << QStringList{"+", "nA", "+", "n1=B", "h1", "+", "n2=C", "-2"} << QStringList{"A=", "B=*"};
    QTest::newRow("edit after a remove lands on the right row")
        << QStringList{"+", "nA", "+", "n1=B", "-0", "v0=after"} << QStringList{"B=after"};
    QTest::newRow("eye after a remove flips the right row")
        << QStringList{"+", "nA", "+", "n1=B", "-0", "h0"} << QStringList{"B=*"};
    // Removing row 1 before row 0 leaves no rows and an empty expected list.
    QTest::newRow("all removed") << QStringList{"+", "+", "-1", "-0"} << QStringList{};
}

void EditorFormTest::customFieldRows()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    for (const QString &step : steps) {
        // The first character picks the step kind; the rest holds an optional row and the text.
        const char kind = step.at(0).toLatin1();
        QString rest = step.mid(1);
        int row = 0;
        // A name or value step with an '=' after at least one character carries a row: n1=B means
        // row 1, text B. Without it, as in nPIN, the row stays 0 and the whole rest is the text.
        // Requiring eq above 0 keeps a text starting with '=' from being read as a row.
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
            // Selecting all first makes the typed text replace whatever the input held instead of
            // adding to it.
            edit->selectAll();
            QTest::keyClicks(edit, rest);
        } else {
            // Remove steps press the row's delete button; eye steps press the other button on its
            // card.
            QPushButton *button = rowButton(row, kind == '-' ? 0 : 1);
            QVERIFY2(button, qPrintable(step));
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Each step waits for the rebuild, because the next step must find the rebuilt widgets,
        // not the replaced ones.
        settle();
    }

    QStringList shown;
    // The result is read from the model rather than the widgets: label=value per row, with a
    // trailing star when the row is obscured.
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
    // No name input exists one past the last row, so removed rows leave no widgets behind.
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
    // The combo holds the four fixed tags, and a new item starts on General both in the model and
    // in the combo's item data.
    QCOMPARE(combo->count(), 4);
    QCOMPARE(editor->model()->tag(), QStringLiteral("General"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("General"));
    const QString shown[4] = {l->general(), l->personal(), l->work(), l->finance()};
    combo->setCurrentIndex(index);
    // setCurrentIndex alone does not raise activated, which QComboBox emits only on user
    // interaction, so the test emits it to reach the editor's handler.
    emit combo->activated(index);
    // The shown text is localised, while the tag stored in the model is the fixed value from the
    // data table.
    QCOMPARE(combo->currentText(), shown[index]);
    QCOMPARE(editor->model()->tag(), stored);
    // The choice survives a rebuild of the form.
    QTest::mouseClick(addFieldButton(), Qt::LeftButton);
    settle();
    // The combo is looked up again after the add-field click, since the rebuild replaces it.
    combo = editor->findChild<QComboBox *>(QStringLiteral("TagChoice"));
    QCOMPARE(combo->currentData().toString(), stored);
}

void EditorFormTest::otherTagIsAFifthEntry()
{
    // A tag outside the four fixed ones is set on the model, and the add-field click forces a
    // rebuild. The combo must then list that tag as a fifth entry and select it, both as text and
    // as data.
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
    // The eighth palette entry is the colour picked through the sheet.
    const quint32 chosen = palette.at(7);

    // Clicking the avatar opens the colour sheet as one modal on the overlay host.
    QTest::mouseClick(avatar, Qt::LeftButton);
    QCOMPARE(overlay->modalCount(), 1);
    QWidget *sheet = root->findChild<QWidget *>(QStringLiteral("ColorSheet"));
    QVERIFY(sheet);
    QCOMPARE(sheet->findChildren<QPushButton *>().size(), 20);
    // Swatches are named by their colour as eight hex digits padded with zeros; for example,
    // 0x00ABCDEF would give Swatch_00abcdef.
    auto *swatch = sheet->findChild<QPushButton *>(QStringLiteral("Swatch_%1").arg(chosen, 8, 16, QLatin1Char('0')));
    QVERIFY(swatch);
    QTest::mouseClick(swatch, Qt::LeftButton);
    // The modal count is polled until the sheet has closed after the choice.
    QTRY_COMPARE(overlay->modalCount(), 0);
    // The choice reaches both the model and the avatar's colour.
    QCOMPARE(editor->model()->selectedColor(), std::optional<quint32>(chosen));
    QCOMPARE(avatar->color(), QColor::fromRgba(chosen));

    // Opened again, the sheet marks the chosen colour and only it.
    QTest::mouseClick(avatar, Qt::LeftButton);
    QCOMPARE(overlay->modalCount(), 1);
    // Every widget named ColorSheet still under the root is found, and the last of them is
    // checked.
    QList<QWidget *> sheets = root->findChildren<QWidget *>(QStringLiteral("ColorSheet"));
    sheet = sheets.last();
    int marked = 0;
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        // A swatch is marked through its dynamic 'marked' property. Exactly one may carry it, and
        // its name must be the chosen colour's.
        if (button->property("marked").toBool()) {
            ++marked;
            QCOMPARE(button->objectName(), QStringLiteral("Swatch_%1").arg(chosen, 8, 16, QLatin1Char('0')));
        }
    }
    QCOMPARE(marked, 1);
}

void EditorFormTest::oneTimeLinkTypedOrPasted_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::newRow("typed key by key, then Tab") << false;
    QTest::newRow("pasted") << true;
}

void EditorFormTest::oneTimeLinkTypedOrPasted()
{
    QFETCH(bool, pasted);
    const QString link = QStringLiteral("otpauth://totp/Shop:ann?secret=JBFHX9CSUMMI2IFV&issuer=Shop");
    PasswordTemplate shop;
    shop.id = QStringLiteral("shop");
    shop.categoryId = QStringLiteral("other");
    shop.name = QString();
    shop.fields = {TemplateField{QStringLiteral("field_totp_seed"), QStringLiteral("password"), true, false},
                   TemplateField{QStringLiteral("field_notes"), QStringLiteral("text"), false, false}};
    // Reopens the editor for a credential built from this template. The template has no name, and
    // the title checked at the end matches the link's issuer.
    openEditor(AddItemArgs{std::nullopt, QStringLiteral("credential"), shop, {}});
    const QString key = QStringLiteral("field_totp_seed");
    QLineEdit *seed = editor->input(key);
    QVERIFY(seed);
    seed->setFocus();
    QWidget *window = root->window();
    // Focus is polled until the window reports the seed input, since focus changes pass through
    // the window system.
    QTRY_COMPARE(window->focusWidget(), seed);

    if (pasted) {
        // The link is put on the system clipboard and pasted with Ctrl+V, the way a user would.
        QGuiApplication::clipboard()->setText(link);
        QTest::keyClick(seed, Qt::Key_V, Qt::ControlModifier);
        settle();
        // Converted at once; the rebuilt field keeps the focus and takes the next keys.
        QCOMPARE(editor->model()->generic(key), QStringLiteral("JBFHX9CSUMMI2IFV"));
        QCOMPARE(window->focusWidget(), editor->input(key));
        // Typing after the paste proves the focused widget is the rebuilt input: AB is appended to
        // the converted secret.
        QTest::keyClicks(window->focusWidget(), QStringLiteral("AB"));
        QCOMPARE(editor->input(key)->text(), QStringLiteral("JBFHX9CSUMMI2IFVAB"));
    } else {
        // Every keystroke lands in the field: the link is not cut short by a conversion.
        for (const QChar c : link)
            QTest::keyClicks(window->focusWidget(), QString(c));
        settle();
        QCOMPARE(editor->input(key)->text(), link);
        QCOMPARE(window->focusWidget(), editor->input(key));
        // Tab leaves the field, and only then is the whole link turned into its secret.
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        settle();
        QCOMPARE(editor->model()->generic(key), QStringLiteral("JBFHX9CSUMMI2IFV"));
        QCOMPARE(editor->input(key)->text(), QStringLiteral("JBFHX9CSUMMI2IFV"));
        // The focus went on to the field's eye button and stays there after the rebuild.
        QVERIFY(window->focusWidget());
        QCOMPARE(window->focusWidget()->property("focusKey").toString(), QStringLiteral("Eye_") + key);
    }
    // In both cases the link's issuer becomes the title, and the name after the colon in its label
    // becomes the username field.
    QCOMPARE(editor->model()->title(), QStringLiteral("Shop"));
    QCOMPARE(editor->model()->fixed(QStringLiteral("username")), QStringLiteral("ann"));
}

void EditorFormTest::rebuildKeepsThePlace_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("add a field") << QStringLiteral("field");
    QTest::newRow("create a passkey") << QStringLiteral("passkey");
}

void EditorFormTest::rebuildKeepsThePlace()
{
    QFETCH(QString, action);
    // A shorter window makes the form scroll; the wait below requires a scroll range above 200
    // pixels.
    root->resize(700, 420);
    editor->setGeometry(root->rect());
    QTest::keyClicks(editor->input(QStringLiteral("__title")), QStringLiteral("My Bank"));
    auto *scroll = editor->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 200);
    QPushButton *button = nullptr;
    if (action == QLatin1String("field")) {
        // For the add-field case the form is scrolled to its end, where that button is.
        bar->setValue(bar->maximum());
        button = addFieldButton();
    } else {
        for (QPushButton *candidate : editor->findChildren<QPushButton *>())
            if (candidate->text() == l->passkeyCreateButton())
                button = candidate;
        QVERIFY(button);
        // In sight above the save button, which floats over the bottom of the form: a button
        // it half covers is scrolled clear when it takes the focus.
        scroll->ensureWidgetVisible(button, 0, 52 + 16 + 32);
    }
    QVERIFY(button);
    const int before = bar->value();
    // Starting at least 100 pixels down makes a jump back towards the top detectable.
    QVERIFY(before > 100);
    QTest::mouseClick(button, Qt::LeftButton);
    if (action == QLatin1String("passkey"))
        QTRY_VERIFY(editor->model()->passkey().has_value());
    settle();
    if (action == QLatin1String("field")) {
        // The new row is in sight, below where the list was.
        QLineEdit *name = editor->findChild<QLineEdit *>(QStringLiteral("CustomFieldName0"));
        QVERIFY(name);
        // The new name input's rectangle, mapped into viewport coordinates, must lie wholly inside
        // the viewport.
        const QRect shown(name->mapTo(scroll->viewport(), QPoint()), name->size());
        QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(QString::number(bar->value())));
        // The view may scroll further down to show the row but never back up, and the new name
        // input takes the focus.
        QVERIFY(bar->value() >= before);
        QCOMPARE(root->window()->focusWidget(), name);
    } else {
        // Creating a passkey leaves the scroll position exactly where it was.
        QCOMPARE(bar->value(), before);
    }
}

void EditorFormTest::templateAvatarIsTheLogoBadge_data()
{
    QTest::addColumn<std::optional<QString>>("brand");
    QTest::addColumn<std::optional<quint32>>("chosen");
    QTest::addColumn<quint32>("shown");
    const std::optional<quint32> none;
    // Brand colours are given as #RRGGBB strings, and the expected value is the same colour with
    // an opaque alpha byte.
    QTest::newRow("brand colour") << std::optional<QString>("#24292E") << none << 0xFF24292Eu;
    // Choosing 0xFF4D95F3 still shows the brand colour, whereas the other chosen colour in the
    // next row replaces it.
    QTest::newRow("the default colour shows the brand")
        << std::optional<QString>("#24292E") << std::optional<quint32>(0xFF4D95F3u) << 0xFF24292Eu;
    QTest::newRow("a chosen colour") << std::optional<QString>("#24292E") << std::optional<quint32>(0xFF2196F3u)
                                     << 0xFF2196F3u;
    // Without a brand colour, the expected value is whatever TemplateCategoryStyle gives for this
    // template's id and category.
    QTest::newRow("no brand colour") << std::optional<QString>() << none
                                     << TemplateCategoryStyle::brandColorForTemplate("hub", "development");
}

void EditorFormTest::templateAvatarIsTheLogoBadge()
{
    QFETCH(std::optional<QString>, brand);
    QFETCH(std::optional<quint32>, chosen);
    QFETCH(quint32, shown);
    PasswordTemplate hub;
    hub.id = QStringLiteral("hub");
    hub.categoryId = QStringLiteral("development");
    hub.name = QStringLiteral("Hub");
    hub.icon = QStringLiteral("github.svg");
    hub.color = brand;
    openEditor(AddItemArgs{std::nullopt, QStringLiteral("credential"), hub, {}});
    // The colour is set on the model after the editor opens, and the avatar is polled until it
    // follows.
    if (chosen)
        editor->model()->setSelectedColor(*chosen);
    auto *avatar = editor->findChild<ItemAvatar *>();
    QVERIFY(avatar);
    QTRY_COMPARE(avatar->color(), QColor::fromRgba(shown));
    // The template's icon file name is looked up under assets/logos.
    QCOMPARE(avatar->logoPath(), QStringLiteral("assets/logos/github.svg"));
    // The badge is the logo: it differs from the initial letter the same badge shows without one.
    const QImage logo = avatar->grab().toImage();
    // The editor is reopened with another icon name and the same colour, which is checked first,
    // so only the badge's content can make the two grabs differ.
    hub.icon = QStringLiteral("unknown.svg");
    openEditor(AddItemArgs{std::nullopt, QStringLiteral("credential"), hub, {}});
    if (chosen)
        editor->model()->setSelectedColor(*chosen);
    avatar = editor->findChild<ItemAvatar *>();
    QTRY_COMPARE(avatar->color(), QColor::fromRgba(shown));
    QVERIFY(avatar->grab().toImage() != logo);
}

QTEST_MAIN(EditorFormTest)
#include "tst_editor_form.moc"
