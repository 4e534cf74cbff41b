/*
 * Tests ShareService, which turns a vault item's decrypted JSON into labelled plain text and hands
 * it to a share sheet. initTestCase unlocks CryptoService once, and the item helper seals each
 * payload with the loaded key, so every case depends on that setup running first. buildShareText
 * cases compare whole texts built from the English localizations. shareVaultItem cases use
 * FakeShareSheet to check the callback order and that each failure is logged, still completes and
 * leaks nothing secret.
 */
#include "l10n/AppLocalizations.h"
#include "services/items/ShareService.h"
#include "services/vault/CipherText.h"
#include "services/vault/CryptoService.h"

#include "support/DeepJson.h"
#include "support/FakeShareSheet.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/LogRecorder.h"
#include "support/TaskRunner.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

class ShareServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shareText_data();
    void shareText();
    void sharesThroughTheSheetWithCallbacks();
    void failuresAreLoggedAndSwallowed_data();
    void failuresAreLoggedAndSwallowed();

private:
    // Seals the payload with the key CryptoService holds, so it needs an unlocked vault; the
    // locked row builds its item before locking.
    VaultItem item(const QString &payload, const QString &categoryType = QStringLiteral("credential"))
    {
        VaultItem v;
        v.id = QStringLiteral("7f7f6c1e-5d8c-4c36-9a57-1f1a3c4e9f00");
        v.title = QStringLiteral("My Bank");
        v.categoryType = categoryType;
        v.encryptedPayload = CipherText::sealText(payload, *CryptoService::loadedKey());
        return v;
    }

    InMemorySecureStore m_store;
    InMemoryPreferences m_preferences;
    // The English texts the expected strings are built from, so rows need no literal labels.
    std::unique_ptr<AppLocalizations> m_en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
};

// Silences the debug log, installs the in-memory stores, then sets a master password and completes
// setup, leaving the vault unlocked for every later slot.
void ShareServiceTest::initTestCase()
{
    DebugLog::silence();
    CryptoService::install(m_store, m_preferences);
    TaskRunner::run(CryptoService::setupMasterPassword(QStringLiteral("master password")));
    TaskRunner::run(CryptoService::completeSetup());
    QVERIFY(CryptoService::isUnlocked());
}

void ShareServiceTest::shareText_data()
{
    const AppLocalizations &l = *m_en;
    // Every expected text starts with the title line and the category line; each row appends what
    // follows them.
    const QString head = l.titleLabel() + ": My Bank\n" + l.category() + ": ";
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("expected");

    // Known keys appear under localized labels in payload order. Title, category_type, color,
    // timestamps and deleted are not shown, and the tag Work is translated.
    QTest::newRow("login fields under their labels")
        << "credential"
        << QByteArray(
               R"({"title":"My Bank","category_type":"credential","color":1,"created_at":2,"updated_at":3,)"
               R"("deleted":0,"username":"ayse","password":"p@ss","url":"https://bank.example","category":"Work"})")
        << head + l.category_credential() + "\n" + l.usernameEmail() + ": ayse\n" + l.password() + ": p@ss\n" +
               l.websiteUrlApp() + ": https://bank.example\n" + l.tag() + ": " + l.work();
    // Unknown keys appear under their raw names; a key that names a localization, such as
    // field_iban, uses that label.
    QTest::newRow("unmapped keys shown as they stand")
        << "driverLicense" << QByteArray(R"({"licenseNo":"B-123","dateOfBirth":"1990-01-01","field_iban":"TR00"})")
        << head + l.category_driverLicense() + "\nlicenseNo: B-123\ndateOfBirth: 1990-01-01\n" + l.field_iban() +
               ": TR00";
    // Blank and null values are dropped, while custom field values keep their blanks. A custom
    // field with a blank value is dropped, one without a label is shown as Field, and a non-object
    // is skipped.
    QTest::newRow("blank values left out, custom blanks kept")
        << "credential"
        << QByteArray(
               R"({"notes":"   ","password":null,"customFields":[{"label":"PIN","value":"  4 2  "},)"
               R"({"label":"Empty","value":"  "},{"value":"no label"},"not an object",{"label":"field_pin","value":7}]})")
        << head + l.category_credential() + "\nPIN:   4 2  \nField: no label\n" + l.field_pin() + ": 7";
    QTest::newRow("unknown tag unchanged") << "credential" << QByteArray(R"({"category":"Family"})")
                                           << head + l.category_credential() + "\n" + l.tag() + ": Family";
    // passkey and passwordHistory are left out entirely, so their secrets never reach the text.
    QTest::newRow("passkey and history never shared")
        << "credential"
        << QByteArray(R"({"username":"u","passkey":{"privateKeySeed":"SEED-SECRET","rpId":"bank.example"},)"
                      R"("passwordHistory":[{"password":"OLD-SECRET"}]})")
        << head + l.category_credential() + "\n" + l.usernameEmail() + ": u";
    // Numbers, booleans and nested values are written in a compact brace-and-bracket form without
    // quotes.
    QTest::newRow("text forms of values")
        << "secureNote" << QByteArray(R"({"n":3,"b":true,"f":1.5,"o":{"a":[1,"x"],"c":false}})")
        << head + l.category_secureNote() + "\nn: 3\nb: true\nf: 1.5\no: {a: [1, x], c: false}";
    // An unknown category type falls back to the Other label with nothing after it.
    QTest::newRow("unknown category") << "template_nothing" << QByteArray("{}") << head + l.category_other();
}

void ShareServiceTest::shareText()
{
    QFETCH(QString, categoryType);
    QFETCH(QByteArray, payload);
    QFETCH(QString, expected);
    const QString text =
        ShareService::buildShareText(item(QString(), categoryType), json::parse(payload.toStdString()), *m_en);
    QCOMPARE(text, expected);
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    QVERIFY(!text.contains(QLatin1String("SECRET")));
}

// The start callback runs before the sheet gets any text and the completion callback runs after.
// The sheet receives the item title as its name and the given anchor rect.
void ShareServiceTest::sharesThroughTheSheetWithCallbacks()
{
    FakeShareSheet sheet;
    ShareService service(sheet);
    QStringList calls;
    const QRect anchor(10, 20, 30, 40);
    TaskRunner::run(service.shareVaultItem(
        item(QStringLiteral(R"({"username":"ayse"})")), *m_en, [&] { calls << "complete"; },
        [&] {
            calls << "start";
            QVERIFY(sheet.texts.isEmpty()); // before the sheet opens
        },
        anchor));
    QCOMPARE(calls, QStringList({"start", "complete"}));
    QCOMPARE(sheet.texts.size(), 1);
    QCOMPARE(sheet.texts.first().name, QStringLiteral("My Bank"));
    QCOMPARE(sheet.texts.first().anchor, anchor);
    QVERIFY(sheet.texts.first().text.endsWith(m_en->usernameEmail() + QStringLiteral(": ayse")));
}

void ShareServiceTest::failuresAreLoggedAndSwallowed_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("locked vault") << "locked";
    QTest::newRow("payload not JSON") << "notJson";
    QTest::newRow("payload not an object") << "array";
    QTest::newRow("custom field nested too deep") << "deep";
    QTest::newRow("payload does not decrypt") << "garbled";
    QTest::newRow("share sheet error") << "sheet";
}

// Each row breaks one step: a locked key, a payload that is not JSON or not an object, a custom
// field nested 100000 lists deep, an undecryptable payload, or a failing sheet. Completion must
// still run once, nothing is shared and an error line is logged.
void ShareServiceTest::failuresAreLoggedAndSwallowed()
{
    QFETCH(QString, failure);
    FakeShareSheet sheet;
    sheet.fail = failure == QLatin1String("sheet");
    ShareService service(sheet);
    VaultItem shared = item(failure == QLatin1String("notJson") ? QStringLiteral("SECRET-TEXT {")
                            : failure == QLatin1String("array") ? QStringLiteral("[1]")
                            : failure == QLatin1String("deep")
                                ? QStringLiteral(R"({"password":"SECRET","customFields":[{"label":"L","value":)") +
                                      QString::fromLatin1(DeepJson::lists(100000, "\"v\"")) + QStringLiteral("}]}")
                                : QStringLiteral("{\"password\":\"x\"}"));
    if (failure == QLatin1String("garbled"))
        shared.encryptedPayload = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    if (failure == QLatin1String("locked"))
        CryptoService::lock();
    LogRecorder log;
    int completed = 0;
    // No start callback and an empty anchor rect.
    TaskRunner::run(service.shareVaultItem(shared, *m_en, [&] { ++completed; }, nullptr, {}));
    // Unlocks again so later rows can seal their items.
    if (failure == QLatin1String("locked"))
        QVERIFY(TaskRunner::run(CryptoService::unlockWithPassword(QStringLiteral("master password"))));
    QCOMPARE(completed, 1);
    QVERIFY(sheet.texts.isEmpty());
    QVERIFY2(log.contains(QStringLiteral("ShareService error: ")), qPrintable(log.lines().join('\n')));
    // The log never quotes the decrypted payload.
    QVERIFY(!log.lines().join('\n').contains(QLatin1String("SECRET")));
}

QTEST_GUILESS_MAIN(ShareServiceTest)
#include "tst_share_service.moc"
