/*
 * Checks how sync envelopes are written and read. The forms are the version-2 prefix followed by a
 * JSON object with key-wrapping metadata and the ciphertext, the version-1 "DATA:" form, an older
 * salted form, and bare ciphertext. Items become a compact JSON payload, which a caller-supplied
 * function encrypts before wrapping. Reading runs the other way: extractEncryptedData recovers the
 * ciphertext, and parseBackupItems or parseItemsAnyVersion turn decrypted text back into items.
 * Several tests pin exact bytes, so key order and number formatting are part of what is checked,
 * and DeepJson supplies nested input for the depth cases.
 */
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncErrors.h"
#include "support/DeepJson.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// Each item's title has non-ASCII text plus its id, which lets the payload test show that UTF-8 is
// written unescaped. The colour lies above the signed 32-bit range and is written as 4283274739.
VaultItem sampleItem(const QString &id, qint64 updatedAt, bool deleted = false)
{
    return VaultItem{id,
                     QStringLiteral("Bänk – 银行 ") + id,
                     QStringLiteral("bankAccount"),
                     QStringLiteral("cGF5bG9hZA=="),
                     qint64(0xFF4D95F3),
                     1700000000000,
                     updatedAt,
                     deleted};
}

// ordered_json keeps insertion order, and that is the order these keys must have in the written
// envelope. Without the master fields only three keys are present.
json metadata(bool withMaster)
{
    json map = json::object();
    map["recovery_salt"] = "600000$rs";
    map["wrapped_dek_recovery"] = "wr";
    map["verification_token"] = "vt";
    if (withMaster) {
        map["master_salt"] = "600000$ms";
        map["wrapped_dek_master"] = "wm";
    }
    return map;
}

} // namespace

class SyncEnvelopeTest : public QObject {
    Q_OBJECT

private slots:
    void version2KeyOrder_data();
    void version2KeyOrder();
    void version1WithoutMetadata();
    void payloadIsCompactAndOrdered();
    void extract_data();
    void extract();
    void parseBackupItems_data();
    void parseBackupItems();
    void anyVersionRoadIgnoresVersion();
    void badPayloads_data();
    void badPayloads();
    void parseErrorsDoNotQuoteThePayload();
    void roundTripWithCipherKeepsTombstones();
    void readVersion2Fields();
};

void SyncEnvelopeTest::version2KeyOrder_data()
{
    QTest::addColumn<bool>("withMaster");
    QTest::addColumn<QByteArray>("expected");
    // The expected text has version first, then the metadata keys in the map's order, then data
    // last, with no spaces anywhere.
    QTest::newRow("with master wrap")
        << true
        << QByteArray(R"(DRENNVALE_V2:{"version":2,"recovery_salt":"600000$rs","wrapped_dek_recovery":"wr",)"
                      R"("verification_token":"vt","master_salt":"600000$ms","wrapped_dek_master":"wm","data":"CT"})");
    // Without the master fields the object has five keys: version, the three recovery and
    // verification keys, and data.
    QTest::newRow("without master wrap: five keys")
        << false
        << QByteArray(R"(DRENNVALE_V2:{"version":2,"recovery_salt":"600000$rs","wrapped_dek_recovery":"wr",)"
                      R"("verification_token":"vt","data":"CT"})");
}

void SyncEnvelopeTest::version2KeyOrder()
{
    QFETCH(bool, withMaster);
    QFETCH(QByteArray, expected);
    QCOMPARE(SyncEnvelope::wrapPayload(QStringLiteral("CT"), metadata(withMaster)).toUtf8(), expected);
}

void SyncEnvelopeTest::version1WithoutMetadata()
{
    // With no metadata the writer uses the version-1 prefix and puts the ciphertext after it
    // unchanged.
    QCOMPARE(SyncEnvelope::wrapPayload(QStringLiteral("CT"), std::nullopt), QStringLiteral("DATA:CT"));
}

void SyncEnvelopeTest::payloadIsCompactAndOrdered()
{
    // The items are passed out of id order, and the expected text keeps that order, so the writer
    // does not sort.
    const QList<VaultItem> items{sampleItem(QStringLiteral("b"), 5, true), sampleItem(QStringLiteral("a"), 7)};
    // deleted is written as 1 or 0 rather than true or false, and color, created_at and updated_at
    // come out as plain integers.
    QCOMPARE(
        SyncEnvelope::payloadJson(items).toUtf8(),
        QByteArray(
            R"({"version":1,"items":[)"
            R"({"id":"b","title":"Bänk – 银行 b","category_type":"bankAccount","encrypted_payload":"cGF5bG9hZA==",)"
            R"("color":4283274739,"created_at":1700000000000,"updated_at":5,"deleted":1},)"
            R"({"id":"a","title":"Bänk – 银行 a","category_type":"bankAccount","encrypted_payload":"cGF5bG9hZA==",)"
            R"("color":4283274739,"created_at":1700000000000,"updated_at":7,"deleted":0}]})"));
    // An empty list still gives the version and an empty items array.
    QCOMPARE(SyncEnvelope::payloadJson({}), QStringLiteral(R"({"version":1,"items":[]})"));
}

void SyncEnvelopeTest::extract_data()
{
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<bool>("hasPayload");
    QTest::addColumn<QString>("payload");
    // Only a string "data" counts as ciphertext, and an absent or null one gives nullopt.
    QTest::newRow("v2") << R"(DRENNVALE_V2:{"version":2,"data":"CT"})" << true << "CT";
    QTest::newRow("v2 without data") << R"(DRENNVALE_V2:{"version":2})" << false << "";
    QTest::newRow("v2 with null data") << R"(DRENNVALE_V2:{"data":null})" << false << "";
    // If the text after the version-2 prefix is not valid JSON, is not an object, or has data of
    // another kind, the whole envelope, prefix included, is returned as bare ciphertext.
    QTest::newRow("v2 damaged JSON: read as bare") << R"(DRENNVALE_V2:{"data":)" << true << R"(DRENNVALE_V2:{"data":)";
    QTest::newRow("v2 not an object: read as bare") << R"(DRENNVALE_V2:["CT"])" << true << R"(DRENNVALE_V2:["CT"])";
    QTest::newRow("v2 data a number: read as bare")
        << R"(DRENNVALE_V2:{"data":5})" << true << R"(DRENNVALE_V2:{"data":5})";
    // The writer's flat shape is scanned directly; every other valid JSON goes to the parser,
    // and both must agree.
    QTest::newRow("v2 with blanks") << "DRENNVALE_V2: { \"data\" : \"CT\" }" << true << "CT";
    QTest::newRow("v2 with an escape") << R"(DRENNVALE_V2:{"data":"C\u0054"})" << true << "CT";
    QTest::newRow("v2 with a nested value") << R"(DRENNVALE_V2:{"x":{"a":[1]},"data":"CT"})" << true << "CT";
    // Duplicate keys follow the parser, where the last value wins, so reading must not stop at the
    // first "data" key.
    QTest::newRow("v2 duplicate key: the last wins") << R"(DRENNVALE_V2:{"data":"CT","data":"DU"})" << true << "DU";
    QTest::newRow("v2 trailing text: read as bare")
        << R"(DRENNVALE_V2:{"data":"CT"}x)" << true << R"(DRENNVALE_V2:{"data":"CT"}x)";
    // A leading zero makes the JSON invalid, so this falls back to bare text like any other
    // malformed object.
    QTest::newRow("v2 leading zero: read as bare")
        << R"(DRENNVALE_V2:{"version":02,"data":"CT"})" << true << R"(DRENNVALE_V2:{"version":02,"data":"CT"})";
    // Numbers beyond the 64-bit range elsewhere in the object do not stop data from being read.
    QTest::newRow("v2 negative and big numbers")
        << R"(DRENNVALE_V2:{"a":-5,"b":123456789012345678901,"data":"CT"})" << true << "CT";
    QTest::newRow("v2 non-ASCII text") << R"(DRENNVALE_V2:{"note":"Grüße","data":"CT"})" << true << "CT";
    // An empty object is valid JSON without data, so it gives nullopt, not the bare text.
    QTest::newRow("v2 empty object") << "DRENNVALE_V2:{}" << false << "";
    const QString deep = QStringLiteral("DRENNVALE_V2:") + QString::fromLatin1(DeepJson::deepThenAnotherKey());
    // Nesting counts as malformed, as the row names say, even when the deep value follows a "data"
    // that was already found.
    QTest::newRow("v2 nested too deep: read as bare") << deep << true << deep;
    const QString deepBeside = QStringLiteral(R"(DRENNVALE_V2:{"data":"CT","x":)") +
                               QString::fromLatin1(DeepJson::lists(100)) + QLatin1Char('}');
    QTest::newRow("v2 data beside a deep value: read as bare") << deepBeside << true << deepBeside;
    QTest::newRow("v1") << "DATA:CT" << true << "CT";
    // An empty version-1 payload is an empty string that is still present.
    QTest::newRow("v1 empty") << "DATA:" << true << "";
    // A legacy envelope gives what follows its single ":DATA:" separator.
    QTest::newRow("legacy") << "SALT:c2FsdA==:DATA:CT" << true << "CT";
    // With two separators or with none, the legacy split is dropped and the whole text is
    // returned.
    QTest::newRow("legacy with two separators: whole text") << "SALT:a:DATA:b:DATA:c" << true << "SALT:a:DATA:b:DATA:c";
    QTest::newRow("legacy without separator: whole text") << "SALT:abc" << true << "SALT:abc";
    // Text with no known prefix is returned unchanged.
    QTest::newRow("bare") << "QUJDRA==" << true << "QUJDRA==";
}

void SyncEnvelopeTest::extract()
{
    QFETCH(QString, envelope);
    QFETCH(bool, hasPayload);
    QFETCH(QString, payload);
    const auto result = SyncEnvelope::extractEncryptedData(envelope);
    QCOMPARE(result.has_value(), hasPayload);
    if (hasPayload)
        QCOMPARE(*result, payload);
}

void SyncEnvelopeTest::parseBackupItems_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("ids");
    // Empty text gives no items rather than a parse error.
    QTest::newRow("empty text") << "" << QStringList();
    // A missing version is accepted, and items keep the order they were written in.
    QTest::newRow("no version") << R"({"items":[{"id":"a"}]})" << QStringList{"a"};
    QTest::newRow("version 1") << R"({"version":1,"items":[{"id":"b"},{"id":"a"}]})" << QStringList{"b", "a"};
    // With no items key the result is an empty list.
    QTest::newRow("no items") << R"({"version":1})" << QStringList();
}

void SyncEnvelopeTest::parseBackupItems()
{
    QFETCH(QString, payload);
    QFETCH(QStringList, ids);
    QStringList got;
    for (const VaultItem &item : SyncEnvelope::parseBackupItems(payload))
        got << item.id;
    QCOMPARE(got, ids);
}

void SyncEnvelopeTest::anyVersionRoadIgnoresVersion()
{
    // This is valid JSON with well-formed items, so only the version check can refuse it.
    const QString payload = QStringLiteral(R"({"version":2,"items":[{"id":"a"}]})");
    try {
        SyncEnvelope::parseBackupItems(payload);
        QFAIL("version 2 was accepted");
    } catch (const SyncException &error) {
        // The error is a SyncException with the version number appended. The same text goes
        // through parseItemsAnyVersion and gives its one item.
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Unsupported sync file version: 2"));
    }
    QCOMPARE(SyncEnvelope::parseItemsAnyVersion(payload).size(), 1);
    // A version of the wrong type is ignored on this path, and with no items key the list is
    // empty.
    QCOMPARE(SyncEnvelope::parseItemsAnyVersion(QStringLiteral(R"({"version":"x"})")).size(), 0);
}

void SyncEnvelopeTest::badPayloads_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("anyVersionFails");
    // parseBackupItems must throw on every row, and anyVersionFails says whether
    // parseItemsAnyVersion throws as well.
    QTest::newRow("not JSON") << "{\"items\":[" << true;
    QTest::newRow("a list") << "[]" << true;
    // Here the fault lies only in the version, so parseItemsAnyVersion finds no items key and
    // returns an empty list. A version of 1.0 counts as not an integer.
    QTest::newRow("version text") << R"({"version":"1"})" << false;
    QTest::newRow("version 1.0") << R"({"version":1.0})" << false;
    QTest::newRow("nested too deep") << QString::fromLatin1("{\"items\":[" + DeepJson::objects(100) + "]}") << true;
    QTest::newRow("deep value, then another key") << QString::fromLatin1(DeepJson::deepThenAnotherKey()) << true;
    // Structural faults in the document or its items throw on both paths.
    QTest::newRow("items an object") << R"({"items":{}})" << true;
    QTest::newRow("element not an object") << R"({"items":["a"]})" << true;
    // A boolean deleted fails its element, and one failing element throws away the items already
    // read.
    QTest::newRow("one bad element fails the whole list")
        << R"({"items":[{"id":"a"},{"id":"b","deleted":true}]})" << true;
}

void SyncEnvelopeTest::badPayloads()
{
    QFETCH(QString, payload);
    QFETCH(bool, anyVersionFails);
    QVERIFY_THROWS_EXCEPTION(std::exception, SyncEnvelope::parseBackupItems(payload));
    if (anyVersionFails)
        QVERIFY_THROWS_EXCEPTION(std::exception, SyncEnvelope::parseItemsAnyVersion(payload));
    else
        QVERIFY(SyncEnvelope::parseItemsAnyVersion(payload).isEmpty());
}

void SyncEnvelopeTest::parseErrorsDoNotQuoteThePayload()
{
    try {
        // The title inside this truncated payload must not appear in the error text.
        SyncEnvelope::parseBackupItems(QStringLiteral(R"({"items":[{"id":"a","title":"MySecretTitle")"));
        QFAIL("damaged JSON was accepted");
    } catch (const SyncFormatError &error) {
        QVERIFY(!QString::fromUtf8(error.what()).contains(QStringLiteral("MySecretTitle")));
    }
    // readVersion2 throws on damaged JSON, whereas extractEncryptedData falls back to bare text
    // for the same input.
    QVERIFY_THROWS_EXCEPTION(SyncFormatError, SyncEnvelope::readVersion2(QStringLiteral("DRENNVALE_V2:{\"data\":")));
}

void SyncEnvelopeTest::roundTripWithCipherKeepsTombstones()
{
    // A fresh 32-byte key is used. The encrypt lambda seals with it and Base64-encodes the result,
    // which is the form extractEncryptedData returns and fromBase64 reverses.
    const SecureBytes key = SecureRandom::bytes(32);
    const auto encrypt = [&key](const QByteArray &bytes) { return StrictText::toBase64(Aes256Gcm::seal(key, bytes)); };
    const QList<VaultItem> items{sampleItem(QStringLiteral("z"), 3), sampleItem(QStringLiteral("y"), 9, true),
                                 sampleItem(QStringLiteral("x"), 1)};
    // Both envelope kinds must round-trip: with metadata the version-2 prefix, without it the
    // version-1 prefix.
    for (const bool withMetadata : {true, false}) {
        const QString envelope =
            SyncEnvelope::write(items, withMetadata ? std::optional<json>(metadata(true)) : std::nullopt, encrypt);
        QVERIFY(envelope.startsWith(withMetadata ? QStringLiteral("DRENNVALE_V2:") : QStringLiteral("DATA:")));
        const auto cipherText = SyncEnvelope::extractEncryptedData(envelope);
        QVERIFY(cipherText);
        // Decoding and then opening with the same key gives back the exact payload bytes the
        // writer encrypted.
        const SecureBytes plain = Aes256Gcm::open(key, *StrictText::fromBase64(*cipherText));
        const QList<VaultItem> read = SyncEnvelope::parseBackupItems(QByteArrayView(plain.constData(), plain.size()));
        // The items must compare equal and in order, and the deleted one at index 1 must come back
        // still marked deleted.
        QCOMPARE(read, items);
        QVERIFY(read.at(1).deleted);
    }
    // Two writes of the same items differ (fresh nonce) yet read back alike.
    QVERIFY(SyncEnvelope::write(items, std::nullopt, encrypt) != SyncEnvelope::write(items, std::nullopt, encrypt));
}

void SyncEnvelopeTest::readVersion2Fields()
{
    // The input is built from the writer's own output, so the key names wrapPayload writes are the
    // ones readVersion2 must read.
    const auto fields = SyncEnvelope::readVersion2(SyncEnvelope::wrapPayload(QStringLiteral("CT"), metadata(false)));
    QCOMPARE(fields.recoverySalt, std::optional<QString>(QStringLiteral("600000$rs")));
    QCOMPARE(fields.wrappedRecovery, std::optional<QString>(QStringLiteral("wr")));
    QCOMPARE(fields.verificationToken, std::optional<QString>(QStringLiteral("vt")));
    // Absent master fields read as nullopt, not as empty strings.
    QVERIFY(!fields.masterSalt);
    QVERIFY(!fields.wrappedMaster);
    QCOMPARE(fields.data, std::optional<QString>(QStringLiteral("CT")));
    // extractEncryptedData would return this text as bare ciphertext, but readVersion2 throws when
    // data is not a string.
    QVERIFY_THROWS_EXCEPTION(SyncFormatError, SyncEnvelope::readVersion2(QStringLiteral(R"(DRENNVALE_V2:{"data":1})")));
    // A deep object is refused like any malformed one, also when "data" comes first.
    QVERIFY_THROWS_EXCEPTION(SyncFormatError,
                             SyncEnvelope::readVersion2(QStringLiteral("DRENNVALE_V2:") +
                                                        QString::fromLatin1(DeepJson::deepThenAnotherKey())));
    QVERIFY_THROWS_EXCEPTION(
        SyncFormatError, SyncEnvelope::readVersion2(QStringLiteral(R"(DRENNVALE_V2:{"data":"CT","x":)") +
                                                    QString::fromLatin1(DeepJson::objects(100)) + QLatin1Char('}')));
    // Fields of other kinds are refused by kind, not by size, and unknown members are passed over.
    const auto wide = SyncEnvelope::readVersion2(QStringLiteral(R"(DRENNVALE_V2:{"x":[)") +
                                                 QString::fromLatin1(QByteArray("[],").repeated(1000)) +
                                                 QStringLiteral(R"([]],"data":"CT"})"));
    // The data that follows a thousand sibling empty lists is still found.
    QCOMPARE(wide.data, std::optional<QString>(QStringLiteral("CT")));
}

QTEST_GUILESS_MAIN(SyncEnvelopeTest)
#include "tst_sync_envelope.moc"
