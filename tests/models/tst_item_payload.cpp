/*
 * Exercises ItemPayloadFormat, which reads an item's stored JSON into an ItemPayload and writes it
 * back with ItemPayloadMetadata for a category type. The ItemPayload holds the tag, credential
 * type, ordered fields, custom fields, optional passkey and password history. The main table
 * parses the stored text, reads it, applies editor-style edits, and writes against the preset's
 * field templates. It then compares the dumped text byte for byte and checks that the dump parses
 * back to the same tree. The other slots pin parseObject's acceptance rules and nesting limit, the
 * defaults of a read, passwordOf's key priority, one-time seed keys, the list readers tagOf and
 * hasPasskey, and that reading straight from text matches reading the tree. ordered_json keeps
 * insertion order, so key order in every expected text matters.
 */
#include "models/CategoryPresets.h"
#include "models/ItemPayload.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// The metadata keys that write adds, with %1 set to the row's category type. The title is the
// trimmed form of "  Shop ", the colour is kDefaultColor as a number, and the timestamps are the
// ones the test sets.
const char *const kMetadata =
    R"("title":"Shop","category_type":"%1","color":4283274739,"created_at":1,"updated_at":2,"deleted":0)";
// A complete passkey object; readDefaultsAndKinds checks its signCount of 3 and its rpId.
const char *const kPasskey =
    R"({"credentialId":"Y3JlZA","rpId":"shop.example","rpName":"Shop","userName":"ann",)"
    R"("userDisplayName":"Ann","userHandle":"aGFuZGxl","algorithm":"Ed25519","coseAlgorithm":-8,)"
    R"("privateKeySeed":"c2VlZA","publicKey":"cHVi","signCount":3,"createdAt":100})";

QByteArray withPasskey(const char *text)
{
    // Swaps the PASSKEY marker for kPasskey, so one row can hold the same passkey in both its
    // stored and its expected text.
    return QByteArray(text).replace("PASSKEY", kPasskey);
}

// Applies the edits an editor session would make between reading and saving.
void applyEdit(ItemPayload &payload, const json &edit)
{
    // The edit object supports four keys: "set" maps field keys to string values for setField,
    // "dropPasskey" clears the passkey, "prependHistory" puts one entry at the front, and
    // "addCustom" lists [label, value, isObscured] triples.
    if (const auto set = edit.find("set"); set != edit.end()) {
        for (auto it = set->begin(); it != set->end(); ++it)
            payload.setField(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
    }
    if (edit.value("dropPasskey", false))
        payload.passkey.reset();
    if (const auto entry = edit.find("prependHistory"); entry != edit.end())
        payload.passwordHistory.prepend(*entry);
    if (const auto custom = edit.find("addCustom"); custom != edit.end()) {
        for (const json &field : *custom)
            payload.customFields.append({QString::fromStdString(field[0].get<std::string>()),
                                         QString::fromStdString(field[1].get<std::string>()), field[2].get<bool>()});
    }
}

// Builds a history array with passwords and change times that count up; for example, historyOf(1,
// 2) gives [{"password":"p1","changedAt":1},{"password":"p2","changedAt":2}].
QByteArray historyOf(int first, int count)
{
    QByteArrayList elements;
    for (int i = first; i < first + count; ++i)
        elements.append(QByteArray(R"({"password":"p)") + QByteArray::number(i) + R"(","changedAt":)" +
                        QByteArray::number(i) + '}');
    return '[' + elements.join(',') + ']';
}

} // namespace

class ItemPayloadTest : public QObject {
    Q_OBJECT

private slots:
    void readWriteCases_data();
    void readWriteCases();
    void readDefaultsAndKinds();
    void parseObject_data();
    void parseObject();
    void oneTimeSeedKeys_data();
    void oneTimeSeedKeys();
    void listReaders_data();
    void listReaders();
    void badPasskeyDoesNotRead();
    void textReadIsTheTreeRead_data();
    void textReadIsTheTreeRead();
};

// Each row: a stored payload, read, edited as the editor would, and written for its type.
void ItemPayloadTest::readWriteCases_data()
{
    // Every expected text marks with %M where kMetadata is spliced in; "category" stands for the
    // payload tag.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("categoryType");
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QByteArray>("expected");

    // A credential with no password still writes password, url and notes as empty strings, with
    // credentialType "website" and category "General". The passkey follows customFields.
    QTest::newRow("credential with passkey, no password")
        << withPasskey(R"({"username":"ann","passkey":PASSKEY})") << "credential" << QByteArray("{}")
        << withPasskey(R"({"username":"ann","password":"","url":"","notes":"","credentialType":"website",)"
                       R"("category":"General","customFields":[],"passkey":PASSKEY,%M})");
    // For a credential, values are trimmed, a stored credentialType other than "website" is kept,
    // and the unknown key "extra" does not appear in the output.
    QTest::newRow("credential keeps another credentialType, trims, drops stray keys")
        << QByteArray(R"({"username":"  ann ","password":"pw","credentialType":"app","category":"Work","extra":1})")
        << "credential" << QByteArray("{}")
        << QByteArray(R"({"username":"ann","password":"pw","url":"","notes":"","credentialType":"app",)"
                      R"("category":"Work","customFields":[],%M})");
    // customFields that is not a list, or that holds entries which are not objects, writes as an
    // empty list.
    QTest::newRow("customFields as text")
        << QByteArray(R"({"category":"Work","note":"n","customFields":"oops"})") << "secureNote" << QByteArray("{}")
        << QByteArray(R"({"category":"Work","note":"n","customFields":[],%M})");
    QTest::newRow("customFields of numbers")
        << QByteArray(R"({"note":"n","customFields":[1,2,"x"]})") << "secureNote" << QByteArray("{}")
        << QByteArray(R"({"category":"General","note":"n","customFields":[],%M})");
    // Labels are trimmed, an entry that is blank in both label and value is dropped, a missing
    // label becomes "", and isObscured is true only for the boolean true, not the text "true".
    QTest::newRow("custom field: label only kept, blank dropped, isObscured only when true")
        << QByteArray(R"({"note":"","customFields":[{"label":" PIN ","value":""},{"label":"  ","value":" "},)"
                      R"({"value":"v","isObscured":"true"},{"label":"k","value":"s","isObscured":true}]})")
        << "secureNote" << QByteArray("{}")
        << QByteArray(
               R"({"category":"General","note":"","customFields":[{"label":"PIN","value":"","isObscured":false},)"
               R"({"label":"","value":"v","isObscured":false},{"label":"k","value":"s","isObscured":true}],%M})");
    QTest::newRow("added blank custom field is not stored")
        << QByteArray(R"({"note":"n"})") << "secureNote" << QByteArray(R"({"addCustom":[["","",false]]})")
        << QByteArray(R"({"category":"General","note":"n","customFields":[],%M})");
    // Trace: the stored history p1..p10 gains p0 at the front, giving 11 entries. The write keeps
    // the first ten, p0..p9, so the oldest entry, p10, is lost.
    QTest::newRow("history of ten gains one: ten newest kept")
        << QByteArray(R"({"password":"new","passwordHistory":)" + historyOf(1, 10) + "}") << "emailAccount"
        << QByteArray(R"({"prependHistory":{"password":"p0","changedAt":0}})")
        << QByteArray(R"({"category":"General","email":"","password":"new","recoveryEmail":"","customFields":[],)"
                      R"("passwordHistory":)" +
                      historyOf(0, 10) + ",%M}");
    // The write strips "_isHidden" from history entries, keeps other keys such as "by", and skips
    // the bare number 7.
    QTest::newRow("history: _isHidden removed, other keys kept, non-objects skipped")
        << QByteArray(R"({"note":"","passwordHistory":[{"password":"a","changedAt":5,"_isHidden":true,"by":"me"},7]})")
        << "secureNote" << QByteArray("{}")
        << QByteArray(R"({"category":"General","note":"","customFields":[],)"
                      R"("passwordHistory":[{"password":"a","changedAt":5,"by":"me"}],%M})");
    QTest::newRow("history not an array is dropped")
        << QByteArray(R"({"note":"","passwordHistory":{"password":"a"}})") << "secureNote" << QByteArray("{}")
        << QByteArray(R"({"category":"General","note":"","customFields":[],%M})");
    // For this secureNote, unknown scalar keys survive as text: 7 becomes "7", true becomes
    // "true", and null becomes "".
    QTest::newRow("extra key holding 7 is saved as text")
        << QByteArray(R"({"note":"n","level":7,"flag":true,"gone":null})") << "secureNote" << QByteArray("{}")
        << QByteArray(R"({"category":"General","note":"n","level":"7","flag":"true","gone":"","customFields":[],%M})");
    // No catalogue is loaded, so byId gives this template type no fields. Only the category and
    // the carried keys are written.
    QTest::newRow("missing template: category and carried keys only")
        << QByteArray(R"({"category":"Personal","field_username":"ann","field_password":"pw"})") << "template_gone"
        << QByteArray("{}")
        << QByteArray(R"({"category":"Personal","field_username":"ann","field_password":"pw","customFields":[],%M})");
    QTest::newRow("removing the passkey")
        << withPasskey(R"({"username":"ann","password":"pw","passkey":PASSKEY})") << "credential"
        << QByteArray(R"({"dropPasskey":true})")
        << QByteArray(R"({"username":"ann","password":"pw","url":"","notes":"","credentialType":"website",)"
                      R"("category":"General","customFields":[],%M})");
    QTest::newRow("passkey that is not an object is no passkey")
        << QByteArray(R"({"note":"","passkey":"x"})") << "secureNote" << QByteArray("{}")
        << QByteArray(R"({"category":"General","note":"","customFields":[],%M})");
    // Metadata keys already in the stored payload keep their positions but take their values and
    // types from the metadata. "color":"red" becomes the number, and the keys not stored before
    // are appended after customFields.
    QTest::newRow("carried metadata keeps its place and its type")
        << QByteArray(R"({"title":"Old","note":"n","color":"red","deleted":1,"updated_at":9})") << "secureNote"
        << QByteArray("{}")
        << QByteArray(
               R"({"category":"General","note":"n","title":"Shop","color":4283274739,"deleted":0,"updated_at":2,)"
               R"("customFields":[],"category_type":"secureNote","created_at":1})");
    // Preset fields come first in preset order (email, password, recoveryEmail), then other fields
    // in first-seen order ("extra", then "server" from the edit), all trimmed.
    QTest::newRow("preset fields first, in preset order; further fields after")
        << QByteArray(R"({"extra":" x ","password":"pw","email":"a@b"})") << "emailAccount"
        << QByteArray(R"({"set":{"server":" imap "}})")
        << QByteArray(
               R"({"category":"General","email":"a@b","password":"pw","recoveryEmail":"","extra":"x","server":"imap",)"
               R"("customFields":[],%M})");
    // A creditCard writes its five preset keys, adding "pin" as empty, and the stray "note" is not
    // written.
    QTest::newRow("payment card: exactly its keys")
        << QByteArray(R"({"cardHolder":"Ann","cardNumber":"4111","expiryDate":"12/30","cvv":"123","note":"x"})")
        << "creditCard" << QByteArray("{}")
        << QByteArray(R"({"cardHolder":"Ann","cardNumber":"4111","expiryDate":"12/30","cvv":"123","pin":"",)"
                      R"("category":"General","customFields":[],%M})");
    QTest::newRow("identity, arabic and umlauts")
        << QByteArray(R"({"fullName":"  Jürgen محمد ","identityNumber":"1","dateOfBirth":"1990","category":"Family"})")
        << "identity" << QByteArray("{}")
        << QByteArray(R"({"fullName":"Jürgen محمد","identityNumber":"1","dateOfBirth":"1990","dateOfIssue":"",)"
                      R"("dateOfExpiry":"","category":"Family","customFields":[],%M})");
    // Empty stored text parses as an empty object, so a new login starts from the defaults plus
    // the edited fields.
    QTest::newRow("empty payload of a new login")
        << QByteArray() << "credential" << QByteArray(R"({"set":{"username":"ann","password":"pw"}})")
        << QByteArray(R"({"username":"ann","password":"pw","url":"","notes":"","credentialType":"website",)"
                      R"("category":"General","customFields":[],%M})");
}

void ItemPayloadTest::readWriteCases()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, categoryType);
    QFETCH(QByteArray, edit);
    QFETCH(QByteArray, expected);

    // Going through parseObject first means the row data are also checked to be valid stored
    // objects.
    const auto object = ItemPayloadFormat::parseObject(QByteArrayView(stored));
    QVERIFY(object);
    ItemPayload payload = ItemPayloadFormat::read(*object, 50);
    applyEdit(payload, json::parse(edit.toStdString()));

    ItemPayloadMetadata metadata;
    metadata.title = QStringLiteral("  Shop ");
    metadata.categoryType = categoryType;
    metadata.color = ItemPayloadFormat::kDefaultColor;
    metadata.createdAt = 1;
    metadata.updatedAt = 2;
    const json written = ItemPayloadFormat::write(payload, CategoryPresets::byId(categoryType).fields, metadata);

    // Splices in the metadata text for this row's category type before the byte comparison.
    expected.replace("%M", QByteArray(kMetadata).replace("%1", categoryType.toUtf8()));
    QCOMPARE(QByteArray::fromStdString(ItemPayloadFormat::dump(written)), expected);
    // What is written reads back to the same content.
    const auto reread =
        ItemPayloadFormat::parseObject(QByteArrayView(QByteArray::fromStdString(ItemPayloadFormat::dump(written))));
    QVERIFY(reread);
    QVERIFY(*reread == written);
}

void ItemPayloadTest::readDefaultsAndKinds()
{
    // Reading an empty object gives tag "General", credentialType "website", and empty fields,
    // custom fields, passkey and history.
    const ItemPayload empty = ItemPayloadFormat::read(json::object(), 0);
    QCOMPARE(empty.tag, QStringLiteral("General"));
    QCOMPARE(empty.credentialType, QStringLiteral("website"));
    QVERIFY(empty.fields.isEmpty());
    QVERIFY(empty.customFields.isEmpty());
    QVERIFY(!empty.passkey);
    QVERIFY(empty.passwordHistory.isEmpty());

    // A null category falls back to "General". A numeric pin reads as the text "1234". The
    // category key is held as the tag, never as a field.
    const ItemPayload read = ItemPayloadFormat::read(
        json::parse(std::string(R"({"category":null,"pin":1234,"passkey":)") + kPasskey + "}"), 0);
    QCOMPARE(read.tag, QStringLiteral("General"));
    QCOMPARE(read.field(QStringLiteral("pin")).value_or(QString()), QStringLiteral("1234"));
    QVERIFY(!read.field(QStringLiteral("category")));
    QVERIFY(read.passkey);
    QCOMPARE(read.passkey->signCount, 3);
    QCOMPARE(read.passkey->rpId, QStringLiteral("shop.example"));

    // The password the history compares: the first present of the password keys, in their
    // order; a login's own password first when it is not blank.
    const QString server = QStringLiteral("server");
    // Trace: wifiPassword and accountPassword give "a", adding password gives "p", and adding an
    // empty field_password gives "". The priority is therefore field_password, password,
    // accountPassword, wifiPassword, with a present empty value still winning.
    ItemFieldList fields{{QStringLiteral("wifiPassword"), QStringLiteral("w")},
                         {QStringLiteral("accountPassword"), QStringLiteral("a")}};
    QCOMPARE(ItemPayloadFormat::passwordOf(server, QString(), fields), QStringLiteral("a"));
    fields.set(QStringLiteral("password"), QStringLiteral("p"));
    QCOMPARE(ItemPayloadFormat::passwordOf(server, QString(), fields), QStringLiteral("p"));
    fields.set(QStringLiteral("field_password"), QString());
    QCOMPARE(ItemPayloadFormat::passwordOf(server, QString(), fields), QString());
    const QString login = QStringLiteral("credential");
    // A login's own password counts only when it is not blank; " " falls through to the fields,
    // where the empty field_password gives "".
    QCOMPARE(ItemPayloadFormat::passwordOf(login, QStringLiteral("own"), fields), QStringLiteral("own"));
    QCOMPARE(ItemPayloadFormat::passwordOf(login, QStringLiteral(" "), fields), QString());
}

void ItemPayloadTest::parseObject_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    // Only a complete top-level object is accepted; arrays, strings, null, truncated text,
    // trailing data and invalid UTF-8 are all rejected. Empty text counts as an empty object.
    QTest::newRow("empty text is the empty object") << QByteArray() << true;
    QTest::newRow("object") << QByteArray(R"({"a":[{"b":1}]})") << true;
    QTest::newRow("array") << QByteArray("[1]") << false;
    QTest::newRow("text") << QByteArray(R"("x")") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("broken") << QByteArray(R"({"a":)") << false;
    QTest::newRow("trailing data") << QByteArray(R"({"a":1} x)") << false;
    QTest::newRow("bad utf-8") << QByteArray("{\"a\":\"\xff\"}") << false;
    // Trace: the outer object plus kMaxDepth - 1 arrays nests exactly kMaxDepth levels and is
    // accepted; one more array goes past the limit and is refused.
    QTest::newRow("nesting at the limit")
        << QByteArray(R"({"a":)") + QByteArray(ItemPayloadFormat::kMaxDepth - 1, '[') +
               QByteArray(ItemPayloadFormat::kMaxDepth - 1, ']') + '}'
        << true;
    QTest::newRow("nesting beyond the limit")
        << QByteArray(R"({"a":)") + QByteArray(ItemPayloadFormat::kMaxDepth, '[') +
               QByteArray(ItemPayloadFormat::kMaxDepth, ']') + '}'
        << false;
    // An unterminated run of 200000 brackets must come back as a failed parse.
    QTest::newRow("very deep nesting") << QByteArray(200000, '[') << false;
}

void ItemPayloadTest::parseObject()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    const auto object = ItemPayloadFormat::parseObject(QByteArrayView(text));
    QCOMPARE(bool(object), readable);
    // Empty text is skipped here because json::parse rejects it, even though parseObject reads it
    // as {}.
    if (object && !text.isEmpty())
        QVERIFY(*object == json::parse(text.toStdString()));
}

void ItemPayloadTest::oneTimeSeedKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("seed");
    // Any key containing "totp" in any letter case counts as a seed key; "otp" alone does not.
    QTest::newRow("template seed") << "field_totp_seed" << true;
    QTest::newRow("upper case") << "myTOTP" << true;
    QTest::newRow("mixed") << "Totp_Backup" << true;
    QTest::newRow("password") << "field_password" << false;
    QTest::newRow("otp only") << "field_otp" << false;
}

void ItemPayloadTest::oneTimeSeedKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, seed);
    QCOMPARE(ItemPayloadFormat::isOneTimeSeedKey(key), seed);
}

void ItemPayloadTest::listReaders_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("passkey");
    // tagOf uses "General" for a missing or null category but keeps a blank one as "". hasPasskey
    // is true only when the passkey is an object, even an empty one.
    QTest::newRow("no keys") << QByteArray("{}") << "General" << false;
    QTest::newRow("null tag") << QByteArray(R"({"category":null})") << "General" << false;
    QTest::newRow("blank tag stays empty") << QByteArray(R"({"category":"  "})") << "" << false;
    QTest::newRow("trimmed tag") << QByteArray(R"({"category":" Work "})") << "Work" << false;
    QTest::newRow("passkey object") << QByteArray(R"({"passkey":{}})") << "General" << true;
    QTest::newRow("passkey text") << QByteArray(R"({"passkey":"k"})") << "General" << false;
}

void ItemPayloadTest::listReaders()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, tag);
    QFETCH(bool, passkey);
    const json object = json::parse(payload.toStdString());
    QCOMPARE(ItemPayloadFormat::tagOf(object), tag);
    QCOMPARE(ItemPayloadFormat::hasPasskey(object), passkey);
}

void ItemPayloadTest::badPasskeyDoesNotRead()
{
    // A passkey object whose signCount has the wrong kind makes read throw, whereas a passkey that
    // is not an object is just treated as none.
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             ItemPayloadFormat::read(json::parse(R"({"passkey":{"signCount":"many"}})"), 0));
}

// The editor's reading straight from the text is the reading of the parsed object, whatever
// the payload holds twice or holds in another kind, and so is the reading that moves the values
// out of the parsed object; a text that is no readable object reads as nothing.
void ItemPayloadTest::textReadIsTheTreeRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty text") << QByteArray();
    QTest::newRow("every reserved key") << withPasskey(
        R"({"category":"Work","credentialType":"app","username":"ann","customFields":[{"label":"L",)"
        R"("value":"V","isObscured":true},"skip"],"passkey":PASSKEY,"passwordHistory":[{"password":"a"},1]})");
    // For repeated keys, the field keeps the position of its first occurrence and the value of its
    // last, including the reserved keys "category" and "customFields".
    QTest::newRow("duplicates: first place, last value")
        << QByteArray(R"({"b":"1","a":"2","b":"3","category":"X","category":null,"customFields":[{"label":"L"}],)"
                      R"("customFields":"no"})");
    QTest::newRow("values of other kinds in their text form")
        << QByteArray(R"({"pin":1234,"f":1.5,"ok":true,"none":null,"o":{"k":[1,"x"]},"l":[],"category":7})");
    QTest::newRow("keys and values past ASCII")
        << QByteArray("{\"n\u00e4me\":\"\u00fc\xc3\xa9\",\"\xe2\x82\xac\":\"1\"}");
    // Past the size at which the fields get their room first, with keys given twice.
    QByteArray wide = "{";
    // Every ninth key reuses an earlier number, e.g. i = 8 writes "k2" again and i = 17 writes
    // "k5", so duplicates are spread across the whole object.
    for (int i = 0; i < 12000; ++i)
        wide +=
            (i ? ",\"k" : "\"k") + QByteArray::number(i % 9 == 8 ? i / 3 : i) + "\":\"v" + QByteArray::number(i) + '"';
    QTest::newRow("wide") << wide + "}";
    // Appends one value of 70000 colons, so the direct text reader must not treat colons inside
    // strings as key separators.
    QTest::newRow("wide with colons in its texts") << wide + R"(,"url":")" + QByteArray(70000, ':') + "\"}";
    QTest::newRow("a list") << QByteArray("[1]");
    QTest::newRow("broken") << QByteArray(R"({"a":"1",)");
    QTest::newRow("bad utf-8") << QByteArray("{\"a\":\"\xff\"}");
    QTest::newRow("nesting beyond the limit") << QByteArray(R"({"a":"1","b":)") +
                                                     QByteArray(ItemPayloadFormat::kMaxDepth, '[') +
                                                     QByteArray(ItemPayloadFormat::kMaxDepth, ']') + '}';
}

void ItemPayloadTest::textReadIsTheTreeRead()
{
    QFETCH(QByteArray, text);
    const auto tree = ItemPayloadFormat::parseObject(QByteArrayView(text));
    // The direct text read returns no value exactly when parseObject fails, so unreadable rows are
    // checked by this comparison alone.
    const std::optional<ItemPayload> read = ItemPayloadFormat::read(QByteArrayView(text), 5);
    QCOMPARE(read.has_value(), tree.has_value());
    if (!tree)
        return;
    const ItemPayload expected = ItemPayloadFormat::read(*tree, 5);
    // Passing a temporary copy of the tree exercises the read that takes its values from an object
    // it owns.
    const ItemPayload moved = ItemPayloadFormat::read(json(*tree), 5);
    for (const ItemPayload *payload : {&*read, &moved}) {
        QCOMPARE(payload->tag, expected.tag);
        QCOMPARE(payload->credentialType, expected.credentialType);
        QVERIFY(payload->fields == expected.fields);
        QCOMPARE(payload->customFields, expected.customFields);
        QCOMPARE(payload->passkey, expected.passkey);
        QCOMPARE(payload->passwordHistory, expected.passwordHistory);
    }
}

QTEST_GUILESS_MAIN(ItemPayloadTest)
#include "tst_item_payload.moc"
