/*
 * Exercises AddItemModel, the item editor, through its setters, load, save, createPasskey,
 * switchCategory, takeOneTimeLink and deleteItem. It runs against a real CryptoService key
 * hierarchy and a SqlCipherDatabaseService, then reads rows back and decrypts their payloads to
 * check what was written. The crypto state is set up once in initTestCase. Each case gets the
 * vault unlocked again, a new temporary folder and a new database service, so no rows carry over
 * between cases. Outcomes are seen through the notice and finished signals via QSignalSpy, and
 * every asynchronous task is driven to completion with run. Each data-driven slot fetches the
 * columns its matching _data function declares.
 */
#include "core/DebugLog.h"
#include "core/crypto/SecureRandom.h"
#include "features/editor/AddItemModel.h"
#include "l10n/AppLocalizations.h"
#include "models/ItemPayload.h"
#include "models/TemplateRepository.h"
#include "services/items/ItemPayloadCipher.h"
#include "services/items/PasskeyService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"
#include "support/FakeClock.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>

using TaskRunner::run;
using json = nlohmann::ordered_json;
using Notice = AddItemModel::Notice;

// Registering the optional Notice as a metatype lets it be a QTest data column, where an empty
// optional means the save is expected to succeed.
Q_DECLARE_METATYPE(std::optional<AddItemModel::Notice>)

namespace {
// Master password set in initTestCase and used again whenever a case, or init, has to unlock a
// locked vault.
const QString kPassword = QStringLiteral("editor test password");
}

// The editor's state on the real key hierarchy and a SQLCipher file in a temporary folder.
class AddItemModelTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls initTestCase once before all cases, and init and cleanup around each case and
    // each data row.
    void initTestCase();
    void init();
    void cleanup();

    // Each _data function fills a table whose rows run the slot of the same name once each.
    void saveRules_data();
    void saveRules();
    void newLoginRoundTrip();
    void passwordHistory_data();
    void passwordHistory();
    void historyKeepsTenNewest();
    void saveWithoutEditAddsNoHistory_data();
    void saveWithoutEditAddsNoHistory();
    void fixedFormStoresTheTemplateFieldsItShows_data();
    void fixedFormStoresTheTemplateFieldsItShows();
    void unreadablePayloadIsNeverOverwritten_data();
    void unreadablePayloadIsNeverOverwritten();
    void failedSaveKeepsEditorOpen();
    void secondPressWhileSavingStoresOnce();
    void categorySwitchDropsGenericValuesOnly();
    void oneTimeLinkFillsSeedTitleAndUser();
    void passkeyRelyingParty_data();
    void passkeyRelyingParty();
    void initialPasswordPrefillsPasswordKeys();
    void deleteIsSoft();
    void writeFailuresAreTold_data();
    void writeFailuresAreTold();
    void unreadableRowCanBeDeleted();

private:
    // Builds an editor bound to the current case's service, clock and localizations, so it may
    // only be called after init. Empty args give a new item editor; newLoginRoundTrip shows it
    // defaults to the credential category.
    std::unique_ptr<AddItemModel> editor(AddItemArgs args = {})
    {
        return std::make_unique<AddItemModel>(std::move(args), *service, clock, *l10n);
    }
    // Stores a payload as an item and returns the record.
    VaultItem storeItem(const QString &categoryType, const QByteArray &payloadJson, const QString &title = "Item")
    {
        // The id is fixed, so a case can hold only one item made through this helper. The
        // timestamps are fixed values, not the fake clock.
        VaultItem item;
        item.id = QStringLiteral("item-1");
        item.title = title;
        item.categoryType = categoryType;
        item.color = 0xFF2196F3;
        item.createdAt = 1000;
        item.updatedAt = 2000;
        // A null byte array leaves the payload empty; otherwise the JSON text is encrypted with
        // the vault key, as a real saved item would be.
        item.encryptedPayload =
            payloadJson.isNull() ? QString() : run(CryptoService::encrypt(QString::fromUtf8(payloadJson)));
        run(service->insertVaultItem(item));
        // Returns the row as read back from the database rather than the local struct, so tests
        // start from exactly what the service holds.
        return *run(service->getVaultItem(item.id));
    }
    // Decrypts the stored payload of a row to JSON. It dereferences the lookup, so the row must
    // exist.
    json storedPayload(const QString &id)
    {
        return run(ItemPayloadCipher::open(run(service->getVaultItem(id))->encryptedPayload));
    }
    // Soft-deleted rows are not in this list (see deleteIsSoft), which is why an empty list after
    // a delete still leaves the row readable by id.
    QList<VaultItem> items() { return run(service->getAllVaultItems()); }

    // In-memory backing for CryptoService, installed in initTestCase.
    InMemorySecureStore store;
    InMemoryPreferences preferences;
    QHash<QString, QString> vaultEntries;
    // Fake time in milliseconds. Tests advance it to tell a save's timestamp apart from the load's
    // or the item's creation.
    FakeClock clock{1'700'000'000'000};
    std::unique_ptr<AppLocalizations> l10n;
    // Declared before service, so on destruction the database service goes first and its folder
    // after.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SqlCipherDatabaseService> service;
};

void AddItemModelTest::initTestCase()
{
    // Keeps log output quiet for the whole run.
    DebugLog::silence();
    // Must run before any SqlCipherDatabaseService is made.
    SqlCipherDatabaseService::initializeSqlCipher();
    // English strings for the editor.
    l10n = lookupAppLocalizations(QStringLiteral("en"));
    // Install must come before setup, which writes its keys into store and preferences.
    CryptoService::install(store, preferences);
    // The key hierarchy is made once and shared by every case; only the database key changes per
    // case.
    run(CryptoService::setupMasterPassword(kPassword));
    run(CryptoService::completeSetup());
}

void AddItemModelTest::init()
{
    // Some cases lock the vault on purpose, so each case starts by unlocking again if needed.
    if (!CryptoService::isUnlocked())
        QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
    // Each case a new installation of the vault: the database key of the last one goes with its
    // folder (a missing file under a kept key would be refused).
    store.entries().remove(QStringLiteral("db_key_wrapped"));
    CryptoService::forgetOpenDbKey();
    dir = std::make_unique<QTemporaryDir>();
    // A new service on an empty temporary folder. The 30 is passed through unchanged.
    service = std::make_unique<SqlCipherDatabaseService>(dir->path(), clock, 30);
}

void AddItemModelTest::cleanup()
{
    // Closes the database before init replaces dir, which deletes the old folder.
    service.reset();
}

void AddItemModelTest::saveRules_data()
{
    // Category of the new item being saved.
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariantMap>("values"); // fixed inputs by key
    QTest::addColumn<bool>("withPasskey");
    // The notice save must raise, or empty when the item must be stored.
    QTest::addColumn<std::optional<Notice>>("refusal");

    // Turns a brace list of key and value pairs into a QVariantMap for the values column.
    const auto map = [](std::initializer_list<std::pair<QString, QVariant>> entries) {
        QVariantMap values;
        for (const auto &[key, value] : entries)
            values.insert(key, value);
        return values;
    };
    // A payment card with all four inputs the rules check; it has no PIN key at all.
    const QVariantMap card =
        map({{"cardHolder", "Ann"}, {"cardNumber", "4111"}, {"expiryDate", "12/30"}, {"cvv", "123"}});
    // A passkey stands in for the password: user name plus passkey is enough, and the payload
    // still gets an empty password string.
    QTest::newRow("login with passkey, no password")
        << "credential"
        << "Shop" << map({{"username", "ann"}}) << true << std::optional<Notice>();
    // Missing password and missing user name, each without a passkey, raise the same notice.
    QTest::newRow("login without password or passkey")
        << "credential"
        << "Shop" << map({{"username", "ann"}}) << false << std::optional(Notice::usernamePasswordRequired);
    QTest::newRow("login without user name")
        << "credential"
        << "Shop" << map({{"password", "pw"}}) << false << std::optional(Notice::usernamePasswordRequired);
    // Shows a card saves with holder, number, expiry and security code alone, with no PIN given.
    QTest::newRow("card with empty PIN") << "creditCard"
                                         << "Card" << card << false << std::optional<Notice>();
    QVariantMap noCvv = card;
    // A security code of only spaces counts as missing, so inputs are trimmed before the
    // required-field check.
    noCvv["cvv"] = "  ";
    QTest::newRow("card without security code")
        << "creditCard"
        << "Card" << noCvv << false << std::optional(Notice::creditCardRequired);
    // Name and number alone are refused; date of birth is also required for an identity.
    QTest::newRow("identity without date of birth") << "identity"
                                                    << "Me" << map({{"fullName", "Ann"}, {"identityNumber", "1"}})
                                                    << false << std::optional(Notice::identityRequired);
    // Blank title and no login fields at all still give exactly one notice, titleRequired, so the
    // title is checked before the category's rules.
    QTest::newRow("blank title before any category check")
        << "credential"
        << "   " << QVariantMap() << false << std::optional(Notice::titleRequired);
    // A note with a title and nothing else is stored.
    QTest::newRow("secure note needs nothing") << "secureNote"
                                               << "Note" << QVariantMap() << false << std::optional<Notice>();
}

void AddItemModelTest::saveRules()
{
    QFETCH(QString, categoryType);
    QFETCH(QString, title);
    QFETCH(QVariantMap, values);
    QFETCH(bool, withPasskey);
    QFETCH(std::optional<Notice>, refusal);

    AddItemArgs args;
    args.categoryType = categoryType;
    auto model = editor(args);
    model->setTitle(title);
    // Every value is set as a fixed input, as text.
    for (auto it = values.begin(); it != values.end(); ++it)
        model->setFixed(it.key(), it.value().toString());
    if (withPasskey)
        model->setPasskey(PasskeyService::createPasskey(QStringLiteral("shop.example"), title, QStringLiteral("ann")));
    QSignalSpy notices(model.get(), &AddItemModel::notice);
    QSignalSpy finished(model.get(), &AddItemModel::finished);
    run(model->save());

    // A refusal: exactly one notice, no finished signal, and nothing written to the database.
    if (refusal) {
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().value<Notice>(), *refusal);
        QVERIFY(finished.isEmpty());
        QVERIFY(items().isEmpty());
        return;
    }
    // A success: no notice, a single finished(true), one row of the given category with the
    // default colour of a new item.
    QVERIFY(notices.isEmpty());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    const QList<VaultItem> stored = items();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().categoryType, categoryType);
    QCOMPARE(stored.first().color, qint64(ItemPayloadFormat::kDefaultColor));
    const json payload = storedPayload(stored.first().id);
    QCOMPARE(ItemPayloadFormat::hasPasskey(payload), withPasskey);
    // Only logins are checked for the password key, which must be present as an empty string when
    // a passkey replaced it.
    if (categoryType == QLatin1String("credential"))
        QCOMPARE(payload["password"].get<std::string>(), std::string());
}

void AddItemModelTest::newLoginRoundTrip()
{
    auto model = editor();
    // Title and password are given with surrounding spaces and come back trimmed: " Bänk " is
    // stored as "Bänk" and " s3cret " as "s3cret".
    model->setTitle(QStringLiteral(" Bänk "));
    model->setFixed(QStringLiteral("username"), QStringLiteral("ann@example.org"));
    model->setFixed(QStringLiteral("password"), QStringLiteral(" s3cret "));
    model->setFixed(QStringLiteral("url"), QStringLiteral("https://bank.example"));
    // The tag is stored in the payload under the key category, as checked after the second save.
    model->setTag(QStringLiteral("Family"));
    // customFields gives a reference the test appends to directly, without a setter.
    model->customFields().append({QStringLiteral("PIN"), QStringLiteral("1234"), true});
    run(model->save());
    const VaultItem saved = items().value(0);
    QCOMPARE(saved.title, QStringLiteral("Bänk"));
    // No time has passed, so createdAt is the fake clock's starting value, 1,700,000,000,000.
    QCOMPARE(saved.createdAt, clock.nowMs());

    // The clock moves to 1,700,000,005,000, so the resave must set updatedAt 5000 later while
    // keeping createdAt.
    clock.advance(5000);
    AddItemArgs args;
    args.item = saved;
    auto reopened = editor(args);
    run(reopened->load());
    QVERIFY(!reopened->loadFailed());
    QCOMPARE(reopened->selectedCategoryType(), QStringLiteral("credential"));
    QCOMPARE(reopened->fixed(QStringLiteral("username")), QStringLiteral("ann@example.org"));
    QCOMPARE(reopened->fixed(QStringLiteral("password")), QStringLiteral("s3cret"));
    QCOMPARE(reopened->tag(), QStringLiteral("Family"));
    QCOMPARE(reopened->customFields().value(0), (ItemCustomField{"PIN", "1234", true}));
    // The password as loaded is remembered; saving it unchanged adds no history entry.
    QCOMPARE(reopened->originalPassword(), QStringLiteral("s3cret"));
    run(reopened->save());
    const VaultItem updated = items().value(0);
    // Saving an opened item updates its row in place: same id, creation time and colour.
    QCOMPARE(updated.id, saved.id);
    QCOMPARE(updated.createdAt, saved.createdAt);
    QCOMPARE(updated.updatedAt, saved.updatedAt + 5000);
    QCOMPARE(updated.color, saved.color);
    const json payload = storedPayload(saved.id);
    QCOMPARE(payload["category"].get<std::string>(), std::string("Family"));
    QVERIFY(!payload.contains("passwordHistory"));
}

void AddItemModelTest::passwordHistory_data()
{
    QTest::addColumn<QString>("categoryType");
    // Payload key that holds the password for that category. Logins set it as a fixed input, other
    // categories as a generic one.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("login changed") << "credential"
                                   << "password"
                                   << "old"
                                   << "new" << true;
    // " old " trims to "old", equal to the stored value, so no history is written.
    QTest::newRow("login same after trimming") << "credential"
                                               << "password"
                                               << "old"
                                               << " old " << false;
    QTest::newRow("e-mail account") << "emailAccount"
                                    << "password"
                                    << "old"
                                    << "new" << true;
    QTest::newRow("wifi") << "wifiPassword"
                          << "password"
                          << "old"
                          << "new" << true;
    QTest::newRow("bank account") << "bankAccount"
                                  << "accountPassword"
                                  << "old"
                                  << "new" << true;
    // Clearing a password records nothing.
    QTest::newRow("emptied") << "database"
                             << "password"
                             << "old"
                             << "" << false;
    // A password set where none was stored records nothing.
    QTest::newRow("no earlier password") << "server"
                                         << "password"
                                         << ""
                                         << "new" << false;
}

void AddItemModelTest::passwordHistory()
{
    QFETCH(QString, categoryType);
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, recorded);

    // The stored payload holds just the password key. A login also gets a user name so its save is
    // not refused.
    json stored = json::object();
    stored[key.toStdString()] = before.toStdString();
    if (categoryType == QLatin1String("credential"))
        stored["username"] = "ann";
    AddItemArgs args;
    args.item = storeItem(categoryType, QByteArray::fromStdString(stored.dump()));
    auto model = editor(args);
    run(model->load());
    if (categoryType == QLatin1String("credential"))
        model->setFixed(key, after);
    else
        model->setGeneric(key, after);
    // Moving 777 ms between load and save checks that changedAt is the save time.
    clock.advance(777);
    run(model->save());
    QCOMPARE(items().size(), 1);

    // Exactly one entry when recorded: the previous password, stamped with the current clock.
    const json payload = storedPayload(args.item->id);
    QCOMPARE(payload.contains("passwordHistory"), recorded);
    if (recorded) {
        QCOMPARE(payload["passwordHistory"].size(), std::size_t(1));
        QCOMPARE(payload["passwordHistory"][0]["password"].get<std::string>(), before.toStdString());
        QCOMPARE(payload["passwordHistory"][0]["changedAt"].get<qint64>(), clock.nowMs());
    }
}

void AddItemModelTest::historyKeepsTenNewest()
{
    // A full history of ten entries p1 to p10 with changedAt 1 to 10, each carrying an _isHidden
    // flag.
    json history = json::array();
    for (int i = 1; i <= 10; ++i)
        history.push_back(
            {{"password", QStringLiteral("p%1").arg(i).toStdString()}, {"changedAt", i}, {"_isHidden", true}});
    const json stored = {{"username", "ann"}, {"password", "current"}, {"passwordHistory", history}};
    AddItemArgs args;
    args.item = storeItem(QStringLiteral("credential"), QByteArray::fromStdString(stored.dump()));
    auto model = editor(args);
    run(model->load());
    // Load keeps all ten entries.
    QCOMPARE(model->passwordHistory().size(), 10);
    model->setFixed(QStringLiteral("password"), QStringLiteral("next"));
    run(model->save());
    // The replaced password goes in front and the list stays at ten: current, p1 … p9, so p10,
    // last in the stored list, is dropped.
    const json saved = storedPayload(args.item->id)["passwordHistory"];
    QCOMPARE(saved.size(), std::size_t(10));
    QCOMPARE(saved[0]["password"].get<std::string>(), std::string("current"));
    QCOMPARE(saved[9]["password"].get<std::string>(), std::string("p9"));
    // The _isHidden flag read from the stored entries is not written back.
    QVERIFY(!saved[1].contains("_isHidden"));
}

// The loaded and the current password are read alike, so that saving an item whose payload
// holds several password keys with different values adds nothing to its history.
void AddItemModelTest::saveWithoutEditAddsNoHistory_data()
{
    // The payload holds several password keys with differing values.
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("server with password and field_password")
        << "server"
        << "Box" << QByteArray(R"({"password":"a","field_password":"b"})");
    QTest::newRow("bank account with every password key")
        << "bankAccount"
        << "Bank" << QByteArray(R"({"wifiPassword":"w","accountPassword":"c","password":"a","field_password":"b"})");
    // With the title GitHub the login also shows a template's fields, which may include
    // password-like ones.
    QTest::newRow("login whose title is a template")
        << "credential"
        << "GitHub" << QByteArray(R"({"username":"ann","password":"a","field_password":"b"})");
}

void AddItemModelTest::saveWithoutEditAddsNoHistory()
{
    QFETCH(QString, categoryType);
    QFETCH(QString, title);
    QFETCH(QByteArray, payload);
    // Templates must be loaded for a title to be matched against them.
    run(TemplateRepository::ensureLoaded());
    const VaultItem stored = storeItem(categoryType, payload, title);
    // The second round reopens the row the first save wrote, so a payload changed by saving must
    // still add no history.
    for (int round = 0; round < 2; ++round) {
        AddItemArgs args;
        args.item = *run(service->getVaultItem(stored.id));
        auto model = editor(args);
        run(model->load());
        // Right after load the current password equals the loaded one trimmed, whichever of the
        // keys each is read from.
        QCOMPARE(model->currentPassword(), model->originalPassword().trimmed());
        QSignalSpy finished(model.get(), &AddItemModel::finished);
        run(model->save());
        QCOMPARE(finished.size(), 1);
        // Moving the clock makes each round's save a later one.
        clock.advance(1000);
        QVERIFY(!storedPayload(stored.id).contains("passwordHistory"));
    }
}

// A login, payment card or identity whose title names a template shows the template's fields
// beside its own inputs; what is typed there is stored and shown again.
void AddItemModelTest::fixedFormStoresTheTemplateFieldsItShows_data()
{
    // A null payload means a new login typed into the editor; otherwise an existing item titled
    // GitHub is stored first.
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<QByteArray>("payload"); // none: a new item
    QTest::newRow("login") << "credential" << QByteArray(R"({"username":"ann","password":"pw"})");
    QTest::newRow("new login") << "credential" << QByteArray();
    QTest::newRow("payment card") << "creditCard"
                                  << QByteArray(
                                         R"({"cardHolder":"Ann","cardNumber":"4111","expiryDate":"12/30","cvv":"1"})");
    QTest::newRow("identity") << "identity"
                              << QByteArray(R"({"fullName":"Ann","identityNumber":"7","dateOfBirth":"1990"})");
}

void AddItemModelTest::fixedFormStoresTheTemplateFieldsItShows()
{
    QFETCH(QString, categoryType);
    QFETCH(QByteArray, payload);
    // Loaded so that the title GitHub picks up that template's fields.
    run(TemplateRepository::ensureLoaded());
    AddItemArgs args;
    args.categoryType = categoryType;
    if (!payload.isNull())
        args.item = storeItem(categoryType, payload, QStringLiteral("GitHub"));
    auto model = editor(args);
    run(model->load());
    // For a new login the title is typed after load, so the form must pick up template fields from
    // a later title change.
    if (payload.isNull()) {
        model->setTitle(QStringLiteral("GitHub"));
        model->setFixed(QStringLiteral("username"), QStringLiteral("ann"));
        model->setFixed(QStringLiteral("password"), QStringLiteral("pw"));
    }
    QStringList shown;
    for (const CustomFieldTemplate &field : model->formFields())
        shown << field.key;
    // The template's field is shown beside the category's own inputs.
    QVERIFY(shown.contains(QStringLiteral("field_totp_seed")));
    // The seed is given with spaces around it and stored trimmed.
    model->setGeneric(QStringLiteral("field_totp_seed"), QStringLiteral(" JBFHX9CSUMMI2IFV "));
    model->setGeneric(QStringLiteral("field_personal_access_token"), QStringLiteral("tok"));
    QSignalSpy finished(model.get(), &AddItemModel::finished);
    run(model->save());
    QCOMPARE(finished.size(), 1);

    const VaultItem saved = items().value(0);
    const json written = storedPayload(saved.id);
    QCOMPARE(written.value("field_totp_seed", std::string()), std::string("JBFHX9CSUMMI2IFV"));
    QCOMPARE(written.value("field_personal_access_token", std::string()), std::string("tok"));
    // A template field that was never typed into is still written to the payload.
    QVERIFY(written.contains("field_recovery_code"));
    AddItemArgs again;
    again.item = saved;
    // Reopening the saved row shows the generic values typed before.
    auto reopened = editor(again);
    run(reopened->load());
    QCOMPARE(reopened->generic(QStringLiteral("field_totp_seed")), QStringLiteral("JBFHX9CSUMMI2IFV"));
    QCOMPARE(reopened->generic(QStringLiteral("field_personal_access_token")), QStringLiteral("tok"));
}

void AddItemModelTest::unreadablePayloadIsNeverOverwritten_data()
{
    // Cipher text the editor is handed in place of the stored payload.
    QTest::addColumn<QString>("cipherText");
    // Each row fails at a different stage: not cipher text, plaintext that is not JSON, JSON that
    // is not an object, and an object whose passkey has a wrongly typed signCount.
    QTest::newRow("not a cipher text") << "garbage";
    QTest::newRow("not JSON") << run(CryptoService::encrypt(QStringLiteral("{\"a\":")));
    QTest::newRow("a JSON array") << run(CryptoService::encrypt(QStringLiteral("[1,2]")));
    QTest::newRow("a passkey that does not read")
        << run(CryptoService::encrypt(QStringLiteral(R"({"username":"ann","passkey":{"signCount":"x"}})")));
}

void AddItemModelTest::unreadablePayloadIsNeverOverwritten()
{
    QFETCH(QString, cipherText);
    // The record the editor is given carries a payload that does not read; the row holds another.
    const VaultItem stored = storeItem(QStringLiteral("credential"), R"({"username":"kept"})");
    // The editor gets a copy with the bad payload while the row keeps a readable one, so any write
    // by save would show as a changed row.
    VaultItem before = stored;
    before.encryptedPayload = cipherText;

    AddItemArgs args;
    args.item = before;
    auto model = editor(args);
    QSignalSpy notices(model.get(), &AddItemModel::notice);
    run(model->load());
    // A failed load ends loading, turns saving off and raises exactly one loadFailed notice.
    QVERIFY(model->loadFailed());
    QVERIFY(!model->isLoading());
    QVERIFY(!model->canSave());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().value<Notice>(), Notice::loadFailed);

    // Even a form the user filled in does not replace the stored payload.
    model->setFixed(QStringLiteral("username"), QStringLiteral("ann"));
    model->setFixed(QStringLiteral("password"), QStringLiteral("pw"));
    QSignalSpy finished(model.get(), &AddItemModel::finished);
    // Save does nothing: no finished signal and the row's cipher text is byte for byte what it
    // was.
    run(model->save());
    QVERIFY(finished.isEmpty());
    QCOMPARE(run(service->getVaultItem(stored.id))->encryptedPayload, stored.encryptedPayload);
    // It can still be deleted.
    run(model->deleteItem());
    // Deleting needs no readable payload.
    QCOMPARE(finished.size(), 1);
}

void AddItemModelTest::failedSaveKeepsEditorOpen()
{
    auto model = editor();
    model->setTitle(QStringLiteral("Shop"));
    model->setFixed(QStringLiteral("username"), QStringLiteral("ann"));
    model->setFixed(QStringLiteral("password"), QStringLiteral("pw"));
    QSignalSpy notices(model.get(), &AddItemModel::notice);
    QSignalSpy finished(model.get(), &AddItemModel::finished);

    CryptoService::lock(); // the encryption fails: "Vault is locked"
    // With the vault locked the save fails with saveFailed. The saving flag is cleared and the
    // typed values stay for a retry.
    run(model->save());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().value<Notice>(), Notice::saveFailed);
    QVERIFY(finished.isEmpty());
    QVERIFY(!model->isSaving());
    QCOMPARE(model->title(), QStringLiteral("Shop"));
    QCOMPARE(model->fixed(QStringLiteral("password")), QStringLiteral("pw"));

    // A store that cannot be written says so, apart from other failures.
    QVERIFY(run(CryptoService::unlockWithPassword(kPassword)));
    // Its folder is a plain file, so no database can be made in it.
    const QString notAFolder = dir->filePath(QStringLiteral("not-a-folder"));
    // Creating an empty file at this path makes it unusable as a data folder.
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto broken = std::make_unique<SqlCipherDatabaseService>(notAFolder, clock, 30);
    // Stack editor on a service declared earlier, so the service outlives it.
    AddItemModel onBroken(AddItemArgs{}, *broken, clock, *l10n);
    onBroken.setTitle(QStringLiteral("Shop"));
    onBroken.setFixed(QStringLiteral("username"), QStringLiteral("ann"));
    onBroken.setFixed(QStringLiteral("password"), QStringLiteral("pw"));
    QSignalSpy brokenNotices(&onBroken, &AddItemModel::notice);
    QSignalSpy brokenFinished(&onBroken, &AddItemModel::finished);
    run(onBroken.save());
    QCOMPARE(brokenNotices.size(), 1);
    // A store that cannot be written gives writeFailed, not saveFailed, and the editor can still
    // save again.
    QCOMPARE(brokenNotices.first().first().value<Notice>(), Notice::writeFailed);
    QVERIFY(brokenFinished.isEmpty());
    QVERIFY(onBroken.canSave());

    // Once the vault is open again the same editor saves.
    run(model->save());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(items().size(), 1);
}

void AddItemModelTest::secondPressWhileSavingStoresOnce()
{
    AddItemArgs note;
    note.categoryType = QStringLiteral("secureNote");
    auto model = editor(note);
    model->setTitle(QStringLiteral("Note"));
    QSignalSpy changes(service.get(), &DatabaseService::changes);
    // The first save is started but not awaited; isSaving is already set when save returns its
    // task.
    auto first = model->save();
    QVERIFY(model->isSaving());
    // A second save while the first is pending stores nothing: the service reports one change and
    // holds one item.
    run(model->save());
    run(std::move(first));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(items().size(), 1);
}

void AddItemModelTest::categorySwitchDropsGenericValuesOnly()
{
    AddItemArgs args;
    args.categoryType = QStringLiteral("secureNote");
    auto model = editor(args);
    // A generic value typed for the note is lost once the category changes, even when switching
    // back to secureNote.
    model->setGeneric(QStringLiteral("note"), QStringLiteral("typed"));
    model->switchCategory(QStringLiteral("creditCard"));
    // A fixed input survives both later switches.
    model->setFixed(QStringLiteral("cardHolder"), QStringLiteral("Ann"));
    model->switchCategory(QStringLiteral("wifiPassword"));
    model->switchCategory(QStringLiteral("secureNote"));
    QCOMPARE(model->generic(QStringLiteral("note")), std::nullopt);
    QCOMPARE(model->fixed(QStringLiteral("cardHolder")), QStringLiteral("Ann"));
    // Back on secureNote, its form again starts with the note field.
    QCOMPARE(model->formFields().value(0).key, QStringLiteral("note"));

    // An existing item keeps its type.
    AddItemArgs existing;
    existing.item = storeItem(QStringLiteral("secureNote"), R"({"note":"n"})");
    auto edited = editor(existing);
    // For an item already stored, switchCategory leaves the category unchanged.
    edited->switchCategory(QStringLiteral("creditCard"));
    QCOMPARE(edited->selectedCategoryType(), QStringLiteral("secureNote"));
}

void AddItemModelTest::oneTimeLinkFillsSeedTitleAndUser()
{
    auto model = editor();
    const QString key = QStringLiteral("field_totp_seed");
    // A link with no secret is refused.
    QVERIFY(!model->takeOneTimeLink(key, QStringLiteral("otpauth://totp/Shop:ann?issuer=Shop")));
    // Spaces around the link are accepted. The seed comes from the secret, and the empty title and
    // user name are filled from the link as Shop and ann.
    QVERIFY(
        model->takeOneTimeLink(key, QStringLiteral(" otpauth://totp/Shop:ann?secret=JBFHX9CSUMMI2IFV&issuer=Shop ")));
    QCOMPARE(model->generic(key), QStringLiteral("JBFHX9CSUMMI2IFV"));
    QCOMPARE(model->title(), QStringLiteral("Shop"));
    QCOMPARE(model->fixed(QStringLiteral("username")), QStringLiteral("ann"));

    // A title and a user name already typed are kept.
    auto typed = editor();
    typed->setTitle(QStringLiteral("Mine"));
    typed->setFixed(QStringLiteral("username"), QStringLiteral("me"));
    // The link is still taken, but the typed title and user name are kept.
    QVERIFY(typed->takeOneTimeLink(key, QStringLiteral("otpauth://totp/Shop:ann?secret=JBFHX9CSUMMI2IFV&issuer=Shop")));
    QCOMPARE(typed->title(), QStringLiteral("Mine"));
    QCOMPARE(typed->fixed(QStringLiteral("username")), QStringLiteral("me"));
}

void AddItemModelTest::passkeyRelyingParty_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("rpId");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("urlAfter");
    // A full address gives its host as rpId and is kept as typed.
    QTest::newRow("full address") << "https://login.shop.example/path?q=1"
                                  << "ann"
                                  << "Shop"
                                  << "login.shop.example"
                                  << "ann"
                                  << "https://login.shop.example/path?q=1";
    QTest::newRow("title without a dot") << ""
                                         << ""
                                         << "My Bank"
                                         << "mybank.com"
                                         << "My Bank"
                                         << "https://mybank.com";
    // A title that already contains a dot is used as the rpId unchanged.
    QTest::newRow("title with a dot") << ""
                                      << "ann"
                                      << "shop.example"
                                      << "shop.example"
                                      << "ann"
                                      << "https://shop.example";
}

void AddItemModelTest::passkeyRelyingParty()
{
    QFETCH(QString, url);
    QFETCH(QString, username);
    QFETCH(QString, title);
    QFETCH(QString, rpId);
    QFETCH(QString, userName);
    QFETCH(QString, urlAfter);
    auto model = editor();
    model->setFixed(QStringLiteral("url"), url);
    model->setFixed(QStringLiteral("username"), username);
    model->setTitle(title);
    // In every row the relying party's name is the title.
    run(model->createPasskey());
    QVERIFY(model->passkey());
    QCOMPARE(model->passkey()->rpId, rpId);
    QCOMPARE(model->passkey()->userName, userName);
    QCOMPARE(model->passkey()->rpName, title);
    QCOMPARE(model->fixed(QStringLiteral("url")), urlAfter);
}

void AddItemModelTest::initialPasswordPrefillsPasswordKeys()
{
    AddItemArgs args;
    // A password handed in from outside is shown unobscured and fills the fixed password and every
    // generic password key.
    args.initialPassword = QStringLiteral("Gen3rated!");
    auto model = editor(args);
    QVERIFY(!model->obscurePassword());
    QCOMPARE(model->fixed(QStringLiteral("password")), QStringLiteral("Gen3rated!"));
    for (const QString &key : ItemPayloadFormat::passwordKeys())
        QCOMPARE(model->generic(key), QStringLiteral("Gen3rated!"));
    model->setTitle(QStringLiteral("New"));
    model->setFixed(QStringLiteral("username"), QStringLiteral("ann"));
    run(model->save());
    const json payload = storedPayload(items().value(0).id);
    // A new item starts with no history, even though its password was set before saving.
    QVERIFY(!payload.contains("passwordHistory"));
    QCOMPARE(payload["password"].get<std::string>(), std::string("Gen3rated!"));
}

void AddItemModelTest::deleteIsSoft()
{
    AddItemArgs args;
    // Deleting an existing note emits finished, hides it from the list and keeps its row marked
    // deleted.
    args.item = storeItem(QStringLiteral("secureNote"), R"({"note":"n"})");
    auto model = editor(args);
    QSignalSpy finished(model.get(), &AddItemModel::finished);
    run(model->deleteItem());
    QCOMPARE(finished.size(), 1);
    QVERIFY(items().isEmpty());
    QVERIFY(run(service->getVaultItem(args.item->id))->deleted);
}

void AddItemModelTest::writeFailuresAreTold_data()
{
    // Chooses whether the write after the folder is removed is a delete or a save.
    QTest::addColumn<bool>("deleting");
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

// The data folder removed under the open editor: the write failure is named as such.
void AddItemModelTest::writeFailuresAreTold()
{
    QFETCH(bool, deleting);
    AddItemArgs args;
    args.item = storeItem(QStringLiteral("secureNote"), R"({"note":"n"})");
    auto model = editor(args);
    model->setTitle(QStringLiteral("Changed"));
    QSignalSpy notices(model.get(), &AddItemModel::notice);
    QSignalSpy finished(model.get(), &AddItemModel::finished);
    // The database folder is removed under the open service before the write.
    QVERIFY(QDir(dir->path()).removeRecursively());
    // Both paths must report writeFailed once and emit no finished.
    run(deleting ? model->deleteItem() : model->save());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first().value<Notice>(), Notice::writeFailed);
    QVERIFY(finished.isEmpty());
    // The failed write does not create the folder again.
    QVERIFY(!QFileInfo::exists(dir->path()));
}

// A row that does not decrypt shows the load failure, and the item can still be deleted.
void AddItemModelTest::unreadableRowCanBeDeleted()
{
    VaultItem broken;
    broken.id = QStringLiteral("broken");
    broken.title = QStringLiteral("Broken");
    // Well-formed cipher text sealed under a random 32-byte key, not the vault's, so it cannot be
    // opened.
    broken.encryptedPayload = CipherText::sealText(QStringLiteral("{}"), SecureRandom::bytes(32));
    // Inserted directly, with no category or payload format checks.
    run(service->insertVaultItem(broken));
    AddItemArgs args;
    args.item = broken;
    auto model = editor(args);
    run(model->load());
    QVERIFY(model->loadFailed());
    // The spies start after load, so its loadFailed notice is not counted; itemDeleted must be the
    // last notice.
    QSignalSpy notices(model.get(), &AddItemModel::notice);
    QSignalSpy finished(model.get(), &AddItemModel::finished);
    run(model->deleteItem());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(notices.last().first().value<Notice>(), Notice::itemDeleted);
    // The row stays in the database, marked deleted, while the item list is empty.
    const std::optional<VaultItem> tombstone = run(service->getVaultItem(broken.id));
    QVERIFY(tombstone && tombstone->deleted);
    QVERIFY(items().isEmpty());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(AddItemModelTest)
#include "tst_add_item_model.moc"
