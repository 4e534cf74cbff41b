#include "core/DebugLog.h"
#include "features/auth/CryptoVaultAccess.h"
#include "features/editor/AddItemScreen.h"
#include "l10n/LocalizationScope.h"
#include "models/TemplateRepository.h"
#include "services/items/ItemPayloadCipher.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "state/AppProviders.h"
#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

using TaskRunner::run;

// Takes the shipped catalogue out of the resource system, as a build without it or a damaged
// resource would: the first load registers it, and it is unregistered again at once.
static void removeShippedCatalogue()
{
    try {
        run(TemplateRepository(QStringLiteral("/nonexistent/templates.json")).loadTemplates());
    } catch (const std::exception &) {
        // Expected: that path does not exist; the load only registered the resource.
    }
    Q_CLEANUP_RESOURCE(templates);
}

// The item editor opening a stored item when the template catalogue cannot be read: the item
// shows as one whose template is unknown (no logo, no template fields), and can be saved
// without losing what it holds. Kept apart from the other editor tests because the catalogue,
// once read, stays loaded for the whole run.
class EditorWithoutCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void storedItemOpens_data();
    void storedItemOpens();
    void unchangedSaveKeepsTheTemplateFields();

private:
    // Stores the item and opens it in the editor as the vault list does.
    AddItemScreen *openStored(const QString &categoryType, const QString &title, const QByteArray &payloadJson);

    InMemorySecureStore store;
    InMemoryPreferences preferences;
    FakeShellSettings settings;
    CryptoVaultAccess vault;
    FakeSecretClipboard clipboard;
    FakeLifecycleSource lifecycle;
    FakeClock clock{1'700'000'000'000};
    QTemporaryDir dir;
    std::unique_ptr<SqlCipherDatabaseService> database;
    std::unique_ptr<AppProviders> providers;
    std::unique_ptr<LocalizationScope> scope;
    std::unique_ptr<QWidget> root;
};

void EditorWithoutCatalogueTest::initTestCase()
{
    DebugLog::silence();
    removeShippedCatalogue();
    bool failed = false;
    try {
        run(TemplateRepository().loadTemplates());
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY2(failed, "the shipped catalogue must be unreadable in this test");

    settings.language = QStringLiteral("en");
    SqlCipherDatabaseService::initializeSqlCipher();
    CryptoService::install(store, preferences);
    run(CryptoService::setupMasterPassword(QStringLiteral("catalogue test password")));
    run(CryptoService::completeSetup());
    database = std::make_unique<SqlCipherDatabaseService>(dir.path(), clock, 30);
    AppProviders::Dependencies deps{
        preferences, settings, vault, clipboard, lifecycle, clock, [](const QString &) { return 3; }};
    deps.itemStore = database.get();
    providers = std::make_unique<AppProviders>(deps);
    scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
}

void EditorWithoutCatalogueTest::cleanup()
{
    root.reset();
}

AddItemScreen *EditorWithoutCatalogueTest::openStored(const QString &categoryType, const QString &title,
                                                      const QByteArray &payloadJson)
{
    VaultItem item;
    item.id = QStringLiteral("item-1");
    item.title = title;
    item.categoryType = categoryType;
    item.color = 0xFF2196F3;
    item.createdAt = 1000;
    item.updatedAt = 2000;
    item.encryptedPayload = run(CryptoService::encrypt(QString::fromUtf8(payloadJson)));
    run(database->insertVaultItem(item));
    AddItemArgs args;
    args.item = *run(database->getVaultItem(item.id));

    root = std::make_unique<QWidget>();
    root->resize(700, 900);
    scope->attach(root.get());
    auto *editor = new AddItemScreen(*providers, args, root.get());
    editor->setGeometry(root->rect());
    root->show();
    editor->start();
    return editor;
}

void EditorWithoutCatalogueTest::storedItemOpens_data()
{
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("inputKey"); // an input the form shows, and the text it holds
    QTest::addColumn<QString>("inputText");

    // A title that names a catalogue template, as the editor looks templates up by title too.
    QTest::newRow("login") << "credential"
                           << "GitHub" << QByteArray(R"({"username":"ann","password":"pw 1","category":"Work"})")
                           << "username"
                           << "ann";
    QTest::newRow("template item")
        << "template_github"
        << "GitHub"
        << QByteArray(R"({"field_username":"ann","category":"Work","customFields":[{"label":"PIN","value":"4321"}]})")
        << "__title"
        << "GitHub";
    QTest::newRow("preset item") << "wifiPassword"
                                 << "Home" << QByteArray(R"({"ssid":"home-net","password":"pw 1"})") << "ssid"
                                 << "home-net";
}

void EditorWithoutCatalogueTest::storedItemOpens()
{
    QFETCH(QString, categoryType);
    QFETCH(QString, title);
    QFETCH(QByteArray, payload);
    QFETCH(QString, inputKey);
    QFETCH(QString, inputText);

    AddItemScreen *editor = openStored(categoryType, title, payload);
    // The read must end: a load left running keeps the save button off for good.
    QTRY_VERIFY(!editor->model()->isLoading());
    QTRY_VERIFY(editor->input(inputKey));
    QTRY_COMPARE(editor->input(inputKey)->text(), inputText);
    QCOMPARE(editor->input(QStringLiteral("__title"))->text(), title);
    // The item's payload was read: nothing about the item failed, only its template is unknown.
    QVERIFY(!editor->model()->loadFailed());
    QVERIFY(!editor->showsBanner());
    QVERIFY(editor->saveButton()->isEnabled());
    QVERIFY(!editor->model()->resolveTemplate());
}

void EditorWithoutCatalogueTest::unchangedSaveKeepsTheTemplateFields()
{
    AddItemScreen *editor = openStored(
        QStringLiteral("template_github"), QStringLiteral("GitHub"),
        R"({"field_username":"ann","field_password":"pw 1","category":"Work","customFields":[{"label":"PIN","value":"4321"}]})");
    QTRY_VERIFY(!editor->model()->isLoading());
    QCOMPARE(editor->model()->tag(), QStringLiteral("Work"));
    QCOMPARE(editor->model()->customFields().size(), 1);
    QTRY_VERIFY(editor->saveButton()->isEnabled());
    QSignalSpy finished(editor->model(), &AddItemModel::finished);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);

    // The fields the form could not show without their template are stored as they were.
    const VaultItem stored = *run(database->getVaultItem(QStringLiteral("item-1")));
    QCOMPARE(stored.categoryType, QStringLiteral("template_github"));
    const nlohmann::ordered_json content = run(ItemPayloadCipher::open(stored.encryptedPayload));
    QCOMPARE(content.value("field_username", std::string()), std::string("ann"));
    QCOMPARE(content.value("field_password", std::string()), std::string("pw 1"));
    QCOMPARE(content.value("category", std::string()), std::string("Work"));
    QCOMPARE(content["customFields"].size(), std::size_t(1));
}

QTEST_MAIN(EditorWithoutCatalogueTest)
#include "tst_editor_without_catalogue.moc"
