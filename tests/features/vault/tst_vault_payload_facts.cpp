/*
 * Exercises VaultPayloadFacts directly on payloads parsed into nlohmann::ordered_json, which keeps
 * members in the order they were written. The secret rules rely on that order when several
 * unlisted keys qualify. secretToCopy checks extractPasswordOrSecret, credentials checks
 * extractCredentials, and tag checks tagOf together with hasPasskey on the same parsed value.
 */
#include "features/vault/VaultPayloadFacts.h"

#include <QTest>
#include <nlohmann/json.hpp>

// What the list, the copy action and the health report read from a payload.
class VaultPayloadFactsTest : public QObject {
    Q_OBJECT

private slots:
    void secretToCopy_data();
    void secretToCopy();
    void credentials_data();
    void credentials();
    void tag_data();
    void tag();
};

void VaultPayloadFactsTest::secretToCopy_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("secret");
    // Well-known keys are tried in a fixed order: password, then pin, then cvv, as the next rows
    // show. An empty value falls through to the next key, and the result is trimmed.
    QTest::newRow("login password, trimmed") << QByteArray(R"({"username":"u","password":"  s3cret "})") << "s3cret";
    QTest::newRow("empty password falls to the pin") << QByteArray(R"({"password":"","pin":"1234"})") << "1234";
    QTest::newRow("card without password or pin copies the cvv")
        << QByteArray(R"({"cardNumber":"4111","cvv":"123"})") << "123";
    // A key is not on the fixed list but contains "Pass" still counts.
    QTest::newRow("a key naming a pass counts") << QByteArray(R"({"routerPassphrase":"zz top"})") << "zz top";
    // Keys outside the fixed list count when they name a PIN, in the payload's own order.
    QTest::newRow("an unlisted key naming a pin counts")
        << QByteArray(R"({"password":"","simPinCode":" 4321 "})") << "4321";
    // A blank routerPassphrase is skipped, and of the two remaining keys the one written first
    // wins.
    QTest::newRow("the payload's order decides among such keys")
        << QByteArray(R"({"routerPassphrase":" ","wifiPIN":"1111","doorPass":"2222"})") << "1111";
    // Values that are objects or arrays are never taken, even when their key matches or they
    // contain a password inside.
    QTest::newRow("maps and lists are passed over")
        << QByteArray(R"({"password":"","passkey":{"id":"x"},"passwordHistory":[{"password":"old"}]})") << "";
    QTest::newRow("obscured custom field")
        << QByteArray(R"({"customFields":[{"label":"Code","value":" 77 ","isObscured":true}]})") << "77";
    // A custom field counts when it is obscured, or, as here, when its label names a pass.
    QTest::newRow("custom field labelled as a password")
        << QByteArray(R"({"customFields":[{"label":"Backup Passcode","value":"abc","isObscured":false}]})") << "abc";
    QTest::newRow("only a passkey copies nothing") << QByteArray(R"({"password":"","passkey":{"id":"x"}})") << "";
}

void VaultPayloadFactsTest::secretToCopy()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, secret);
    // parse throws on invalid JSON, so every row in this table must be well-formed.
    QCOMPARE(VaultPayloadFacts::extractPasswordOrSecret(nlohmann::ordered_json::parse(payload.toStdString())), secret);
}

void VaultPayloadFactsTest::credentials_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("login") << QByteArray(R"({"username":"ann","password":"pw"})") << true << "ann"
                           << "pw";
    QTest::newRow("template keys") << QByteArray(R"({"field_email":"a@b","field_password":"pw"})") << true << "a@b"
                                   << "pw";
    // With both login members empty, the password comes from the obscured custom field and the
    // username from the other custom field.
    QTest::newRow("empty password takes the obscured custom field")
        << QByteArray(
               R"({"username":"","password":"","customFields":[{"label":"x","value":"hidden","isObscured":true},{"label":"u","value":"first"}]})")
        << true << "first"
        << "hidden";
    // A password that is a number makes the whole payload give no credentials.
    QTest::newRow("a number is not a credential") << QByteArray(R"({"password":1234})") << false << ""
                                                  << "";
}

void VaultPayloadFactsTest::credentials()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, readable);
    QFETCH(QString, username);
    QFETCH(QString, password);
    const auto credentials =
        VaultPayloadFacts::extractCredentials(nlohmann::ordered_json::parse(payload.toStdString()));
    // Presence must match first. The fields are compared only when credentials were found.
    QCOMPARE(bool(credentials), readable);
    if (credentials) {
        QCOMPARE(credentials->username, username);
        QCOMPARE(credentials->password, password);
    }
}

void VaultPayloadFactsTest::tag_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("passkey");
    // A missing category gives "General", but a blank one gives the empty tag, as the third row
    // shows.
    QTest::newRow("no category key is General") << QByteArray("{}") << "General" << false;
    QTest::newRow("trimmed") << QByteArray(R"({"category":" Work "})") << "Work" << false;
    QTest::newRow("blanks give the empty tag") << QByteArray(R"({"category":"  "})") << "" << false;
    QTest::newRow("passkey object") << QByteArray(R"({"passkey":{"id":"x"}})") << "General" << true;
    // hasPasskey holds only when the passkey member is an object; a string is not enough.
    QTest::newRow("passkey of another kind") << QByteArray(R"({"passkey":"x"})") << "General" << false;
}

void VaultPayloadFactsTest::tag()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, tag);
    QFETCH(bool, passkey);
    const auto json = nlohmann::ordered_json::parse(payload.toStdString());
    // Both facts are read from the same parsed value, so the tag and the passkey rows share one
    // table.
    QCOMPARE(VaultPayloadFacts::tagOf(json), tag);
    QCOMPARE(VaultPayloadFacts::hasPasskey(json), passkey);
}

QTEST_GUILESS_MAIN(VaultPayloadFactsTest)
#include "tst_vault_payload_facts.moc"
