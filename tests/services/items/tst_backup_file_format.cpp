/*
 * Checks that BackupFileFormat::itemEntry writes an item's entry as exactly the bytes of the
 * compact dump of an ordered JSON object built here from the same fields. It also checks that
 * jsonTextSize predicts the length of the payload once it is encoded as a JSON string. Each data
 * row varies the title, the payload text and the deleted flag. The other fields are fixed, among
 * them a color above the 32-bit signed range and a negative creation time.
 */
#include "services/items/BackupFileFormat.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

// A backup file's entries are written by hand: each must be the bytes an ordered compact
// encoder gives for the item's map without its cipher text, then "payload".
class BackupFileFormatTest : public QObject {
    Q_OBJECT

private slots:
    void entryIsWhatAnEncoderWrites_data();
    void entryIsWhatAnEncoderWrites();
};

void BackupFileFormatTest::entryIsWhatAnEncoderWrites_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("deleted");
    // The payload is arbitrary bytes carried as a JSON string, so it need not be compact or even
    // valid JSON; only its escaping is under test.
    QTest::newRow("plain") << QStringLiteral("Mail") << QByteArray(R"({"title":"Mail"})") << false;
    // Null title and empty payload must both come out as "" rather than being dropped or written
    // as null.
    QTest::newRow("empty texts") << QString() << QByteArray() << false;
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("a \"b\" \\ c") << QByteArray(R"({"note":"say \"hi\" \\ \/ \u0001"})") << false;
    // Raw newlines, tabs and carriage returns in the payload must be escaped, and deleted is true
    // here so the 1 branch of the flag is covered too.
    QTest::newRow("whitespace between tokens") << QStringLiteral("t") << QByteArray("{\n\t\"a\" :\r\n 1 }") << true;
    // Control characters must be written with the same escapes the encoder picks; 0x7f is outside
    // the control range and must pass through unescaped.
    QTest::newRow("every control character in a title")
        << QString::fromUtf8("\x01\x02\x08\x09\x0a\x0b\x0c\x0d\x1e\x1f\x7f") << QByteArray("{}") << false;
    QTest::newRow("beyond ASCII") << QStringLiteral("Ünïcode ✓ 🔑") << QByteArray("{\"n\":\"€ 🔑 \xef\xbb\xbf\"}")
                                  << false;
}

void BackupFileFormatTest::entryIsWhatAnEncoderWrites()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, payload);
    QFETCH(bool, deleted);
    VaultItem item;
    item.id = QStringLiteral("00000000-0000-4000-8000-000000000001");
    item.title = title;
    item.categoryType = QStringLiteral("credential");
    // A value above 2^31 and a negative time check that integers are written in full, with their
    // sign.
    item.color = 4283215859LL;
    item.createdAt = -5;
    item.updatedAt = 1700000000000;
    item.deleted = deleted;
    // The expected object has no member for the cipher text, so any trace of this text in the
    // entry fails the comparison.
    item.encryptedPayload = QStringLiteral("left out");
    // ordered_json keeps members in insertion order, so the dump lists them in the order assigned
    // below, with payload last.
    json expected = json::object();
    expected["id"] = item.id.toStdString();
    expected["title"] = item.title.toStdString();
    expected["category_type"] = item.categoryType.toStdString();
    expected["color"] = item.color;
    expected["created_at"] = item.createdAt;
    expected["updated_at"] = item.updatedAt;
    // Deleted is written as the integer 0 or 1, not as a JSON boolean.
    expected["deleted"] = deleted ? 1 : 0;
    expected["payload"] = payload.toStdString();
    const std::string entry = BackupFileFormat::itemEntry(item, payload);
    QCOMPARE(QByteArray::fromStdString(entry), QByteArray::fromStdString(expected.dump()));
    // The size includes the quotes and escapes. For the "plain" row, the 16-byte {"title":"Mail"}
    // gains 4 backslashes before its quotes and 2 enclosing quotes, so 22.
    QCOMPARE(BackupFileFormat::jsonTextSize(payload.toStdString()), expected["payload"].dump().size());
}

QTEST_GUILESS_MAIN(BackupFileFormatTest)
#include "tst_backup_file_format.moc"
