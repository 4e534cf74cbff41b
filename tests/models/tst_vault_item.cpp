/*
 * Qt Test cases for VaultItem's map form, the ordered_json object that fromMap reads and toMap
 * writes with snake_case keys. Only id is required, and every other key has a default. A key of
 * the wrong JSON kind, or an integer outside the signed 64-bit range, throws VaultItemTypeError. A
 * toMap then fromMap round trip, taken directly or through dump and parse, must give an equal
 * item.
 */
#include "models/VaultItem.h"

#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

class VaultItemTest : public QObject {
    Q_OBJECT

private slots:
    void onlyIdGivesDefaults();
    void roundTripKeepsKeyOrder();
    void deletedFlag_data();
    void deletedFlag();
    void wrongKindsAreTypeErrors_data();
    void wrongKindsAreTypeErrors();
    void edgesOfTheIntegerRangeAreKept();
};

void VaultItemTest::onlyIdGivesDefaults()
{
    // An object holding only id is enough, and each missing key falls back to the default checked
    // below.
    const VaultItem item = VaultItem::fromMap(json{{"id", "a"}});
    QCOMPARE(item.id, QStringLiteral("a"));
    QCOMPARE(item.title, QString());
    QCOMPARE(item.categoryType, QStringLiteral("credential"));
    QCOMPARE(item.encryptedPayload, QString());
    QCOMPARE(item.color, 0);
    QCOMPARE(item.createdAt, 0);
    QCOMPARE(item.updatedAt, 0);
    QVERIFY(!item.deleted);
    // Null texts read as their defaults too.
    QCOMPARE(VaultItem::fromMap(json{{"id", "a"}, {"category_type", nullptr}}).categoryType,
             QStringLiteral("credential"));
}

void VaultItemTest::roundTripKeepsKeyOrder()
{
    // The title mixes non-ASCII text to check that it survives dump, and the colour has its top
    // bit set in 32 bits.
    const VaultItem item{QStringLiteral("0b7e6c1e-5d8c-4c36-9a57-1f1a3c4e9f00"),
                         QStringLiteral("Bänk – 银行"),
                         QStringLiteral("template_github"),
                         QStringLiteral("AAAA"),
                         qint64(0xFF4D95F3),
                         1700000000000,
                         1700000000999,
                         true};
    // The colour 0xFF4D95F3 is written as the positive 4283274739, and deleted true is written as
    // the integer 1, not as a JSON boolean.
    const json map = item.toMap();
    QCOMPARE(
        QByteArray::fromStdString(map.dump()),
        QByteArray(
            R"({"id":"0b7e6c1e-5d8c-4c36-9a57-1f1a3c4e9f00","title":"Bänk – 银行","category_type":"template_github",)"
            R"("encrypted_payload":"AAAA","color":4283274739,"created_at":1700000000000,"updated_at":1700000000999,"deleted":1})"));
    QCOMPARE(VaultItem::fromMap(map), item);
    // Through text, parse stores positive numbers as unsigned integers, so fromMap must accept
    // those as well as the signed values that toMap may produce.
    QCOMPARE(VaultItem::fromMap(json::parse(map.dump())), item);
}

void VaultItemTest::deletedFlag_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("deleted");
    // Only exactly 1 reads as deleted, and 2 reads as not deleted rather than failing.
    QTest::newRow("1") << 1 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("2") << 2 << false;
}

void VaultItemTest::deletedFlag()
{
    QFETCH(int, value);
    QFETCH(bool, deleted);
    QCOMPARE(VaultItem::fromMap(json{{"id", "x"}, {"deleted", value}}).deleted, deleted);
}

void VaultItemTest::wrongKindsAreTypeErrors_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::newRow("no id") << QByteArray(R"({"title":"t"})");
    QTest::newRow("numeric id") << QByteArray(R"({"id":5})");
    // deleted must be an integer, so a JSON boolean is refused even though it means the same
    // thing.
    QTest::newRow("deleted true") << QByteArray(R"({"id":"x","deleted":true})");
    QTest::newRow("color text") << QByteArray(R"({"id":"x","color":"red"})");
    // A time must be integral, so 1.5 is refused rather than rounded.
    QTest::newRow("time as double") << QByteArray(R"({"id":"x","updated_at":1.5})");
    QTest::newRow("title number") << QByteArray(R"({"id":"x","title":3})");
    QTest::newRow("not a map") << QByteArray(R"(["x"])");
    // Past the signed 64-bit range: refused, never wrapped to a negative value.
    QTest::newRow("created_at 2^63") << QByteArray(R"({"id":"x","created_at":9223372036854775808})");
    // 2^64-1 parses as an unsigned integer, and it must be refused rather than wrapped to -1.
    QTest::newRow("color 2^64-1") << QByteArray(R"({"id":"x","color":18446744073709551615})");
    QTest::newRow("deleted 2^64-1") << QByteArray(R"({"id":"x","deleted":18446744073709551615})");
}

void VaultItemTest::wrongKindsAreTypeErrors()
{
    QFETCH(QByteArray, map);
    QVERIFY_THROWS_EXCEPTION(VaultItemTypeError, VaultItem::fromMap(json::parse(map.toStdString())));
}

void VaultItemTest::edgesOfTheIntegerRangeAreKept()
{
    // Both ends of qint64 are accepted. The maximum parses as unsigned and the minimum as a signed
    // integer.
    const VaultItem item = VaultItem::fromMap(
        json::parse(R"({"id":"x","color":9223372036854775807,"created_at":-9223372036854775808,"updated_at":0})"));
    QCOMPARE(item.color, std::numeric_limits<qint64>::max());
    QCOMPARE(item.createdAt, std::numeric_limits<qint64>::min());
}

QTEST_GUILESS_MAIN(VaultItemTest)
#include "tst_vault_item.moc"
