/*
 * Checks SyncPayloadReader::read against a reference that parses the whole payload into an
 * nlohmann tree and then applies the checks in a fixed order. Each input is run through both, with
 * and without the version check. Their outcomes must match exactly: the same items, or the same
 * error kind and message. The first table holds the writer's own form, small departures from it,
 * and malformed or oddly typed documents. The second writes items with SyncEnvelope::payloadBytes
 * and reads them back.
 */
#include "services/sync/SyncEnvelope.h"
#include "services/sync/SyncErrors.h"
#include "services/sync/SyncPayloadReader.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// What reading a payload came to: the items, or the kind and text of the error.
struct Outcome {
    // Equality compares both members, so two reads agree only if they give the same items or fail
    // with the same tagged message.
    QList<VaultItem> items;
    QString error;

    bool operator==(const Outcome &) const = default;
};

// Each error kind gets its own prefix, so a mismatch in kind shows even when the messages are
// equal. Exceptions of other types are not caught and fail the test.
template <typename Read> Outcome outcomeOf(Read read)
{
    try {
        return {read(), {}};
    } catch (const SyncFormatError &error) {
        return {{}, QStringLiteral("format: ") + QString::fromUtf8(error.what())};
    } catch (const SyncException &error) {
        return {{}, QStringLiteral("sync: ") + QString::fromUtf8(error.what())};
    } catch (const VaultItemTypeError &error) {
        return {{}, QStringLiteral("item: ") + QString::fromUtf8(error.what())};
    }
}

// The reference: the whole document as a tree, then the checks in their order.
QList<VaultItem> readThroughTree(const QByteArray &text, bool checkVersion)
{
    if (text.isEmpty())
        return {};
    // The non-throwing parse marks bad input as discarded, so the whole text is checked before any
    // field. A bad element followed by malformed text therefore reports not-JSON.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded())
        throw SyncFormatError(SyncErrors::kPayloadNotJson);
    if (!document.is_object())
        throw SyncFormatError(SyncErrors::kPayloadNotObject);
    if (checkVersion) {
        // The version is checked before items, wherever each appears in the text. For
        // {"items":[{"id":2}],"version":3}, checking reports unsupported version 3, and not
        // checking reports the item error.
        if (const auto version = document.find("version"); version != document.end()) {
            if (!version->is_number_integer())
                throw SyncFormatError(SyncErrors::kVersionNotInteger);
            if (version->get<qint64>() != 1)
                throw SyncException(SyncErrors::kUnsupportedVersion + std::to_string(version->get<qint64>()));
        }
    }
    QList<VaultItem> items;
    const auto list = document.find("items");
    // A document without items is valid and reads as an empty list.
    if (list == document.end())
        return items;
    if (!list->is_array())
        throw SyncFormatError(SyncErrors::kItemsNotList);
    for (const json &element : *list)
        items.append(VaultItem::fromMap(element));
    return items;
}

void compareWithTree(const QByteArray &text)
{
    for (const bool checkVersion : {true, false}) {
        // Both values of checkVersion are tried, because the fault that is reported can differ
        // between them.
        const Outcome read = outcomeOf([&] { return SyncPayloadReader::read(text, checkVersion); });
        const Outcome tree = outcomeOf([&] { return readThroughTree(text, checkVersion); });
        if (read != tree) {
            // Both outcomes are logged before the check fails, so a mismatching row can be
            // diagnosed from the log.
            qWarning() << "checkVersion" << checkVersion << "read:" << read.error << read.items.size()
                       << "tree:" << tree.error << tree.items.size();
        }
        QVERIFY(read == tree);
    }
}

VaultItem item(const QString &id, const QString &title, bool deleted = false)
{
    return VaultItem{id,
                     title,
                     QStringLiteral("note"),
                     QStringLiteral("bm9uY2U="),
                     qint64(0xFF4D95F3),
                     1'700'000'000'000,
                     1'700'000'000'123,
                     deleted};
}

// One item in the writer's form, carrying every field. The data rows use it as a base and edit it
// by text replacement.
const char kItem[] =
    R"({"id":"a","title":"T","category_type":"note","encrypted_payload":"cA==","color":1,"created_at":2,"updated_at":3,"deleted":0})";

QByteArray writerForm(const QByteArray &itemText)
{
    return QByteArray(R"({"version":1,"items":[)") + itemText + "]}";
}

// QByteArray::replace changes every occurrence of from, so from must appear only once in kItem for
// just one field to change.
QByteArray withItemField(const char *from, const char *to)
{
    return writerForm(QByteArray(kItem).replace(from, to));
}

} // namespace

class SyncPayloadReaderTest : public QObject {
    Q_OBJECT

private slots:
    void readsLikeTheDocumentTree_data();
    void readsLikeTheDocumentTree();
    void writerOutputReadsBack_data();
    void writerOutputReadsBack();
};

void SyncPayloadReaderTest::readsLikeTheDocumentTree_data()
{
    QTest::addColumn<QByteArray>("payload");
    // The writer's own form and small departures from it, which leave the quick road.
    QTest::newRow("writer form") << writerForm(kItem);
    QTest::newRow("writer form, two items")
        << writerForm(QByteArray(kItem) + "," + QByteArray(kItem).replace("\"a\"", "\"b\""));
    QTest::newRow("writer form, no items") << QByteArray(R"({"version":1,"items":[]})");
    QTest::newRow("deleted 1") << withItemField(R"("deleted":0)", R"("deleted":1)");
    // A deleted value other than 0 or 1 is checked only for agreement with the tree.
    QTest::newRow("deleted 2 is not deleted") << withItemField(R"("deleted":0)", R"("deleted":2)");
    QTest::newRow("negative zero") << withItemField(R"("color":1)", R"("color":-0)");
    QTest::newRow("nineteen digits") << withItemField(R"("color":1)", R"("color":9223372036854775807)");
    // 18446744073709551615 is the largest unsigned 64-bit value, and 9223372036854775808 is one
    // past the largest signed one.
    QTest::newRow("beyond signed range") << withItemField(R"("color":1)", R"("color":18446744073709551615)");
    QTest::newRow("just past signed range") << withItemField(R"("color":1)", R"("created_at":9223372036854775808)");
    // 18446744073709551616 lies past the unsigned 64-bit range as well.
    QTest::newRow("beyond unsigned range") << withItemField(R"("color":1)", R"("color":18446744073709551616)");
    // The fraction and exponent forms are valid JSON numbers written as non-integers, and the
    // reader must type them as the tree does.
    QTest::newRow("fraction") << withItemField(R"("color":1)", R"("color":1.0)");
    QTest::newRow("exponent") << withItemField(R"("color":1)", R"("color":1e3)");
    // A leading zero and a bare minus are invalid JSON, so both must report not-JSON.
    QTest::newRow("leading zero") << withItemField(R"("color":1)", R"("color":01)");
    QTest::newRow("bare minus") << withItemField(R"("color":1)", R"("color":-)");
    QTest::newRow("escaped quote in title") << withItemField(R"("T")", R"("a \"b\"")");
    QTest::newRow("unicode escape") << withItemField(R"("T")", R"("\u00e9\ud83d\ude00")");
    // These rows probe string decoding, covering escapes, surrogates, malformed or overlong UTF-8
    // and a raw tab, and the reader must match the tree on each.
    QTest::newRow("lone surrogate escape") << withItemField(R"("T")", R"("\ud83d")");
    QTest::newRow("non-ASCII title") << withItemField(R"("T")",
                                                      "\"B\xc3\xa4nk \xe9\x93\xb6\xe8\xa1\x8c \xf0\x9f\x98\x80\"");
    QTest::newRow("byte order mark in title") << withItemField(R"("T")", "\"\xef\xbb\xbfT\"");
    QTest::newRow("malformed UTF-8") << withItemField(R"("T")", "\"\xc3\x28\"");
    QTest::newRow("overlong UTF-8") << withItemField(R"("T")", "\"\xc0\xaf\"");
    QTest::newRow("encoded surrogate") << withItemField(R"("T")", "\"\xed\xa0\x80\"");
    QTest::newRow("raw control character") << withItemField(R"("T")", "\"a\tb\"");
    // Blanks between tokens and a trailing newline are allowed.
    QTest::newRow("white space") << QByteArray(" {\"version\" : 1, \"items\" : [ ") + kItem + " ] }\n";
    QTest::newRow("trailing text") << writerForm(kItem) + "x";
    // Fields in another order, with some missing, depart from the writer's form but must still
    // read the same.
    QTest::newRow("keys in another order") << writerForm(R"({"deleted":1,"id":"a","title":"T"})");
    QTest::newRow("truncated") << writerForm(kItem).chopped(2);
    // Kinds and the order in which faults are reported.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"items\":[");
    QTest::newRow("a list") << QByteArray("[]");
    QTest::newRow("a text") << QByteArray("\"x\"");
    QTest::newRow("no items") << QByteArray(R"({"version":1})");
    QTest::newRow("version absent") << QByteArray(R"({"items":[{"id":"a"}]})");
    QTest::newRow("version 2") << QByteArray(R"({"version":2,"items":[{"id":"a"}]})");
    QTest::newRow("version -1") << QByteArray(R"({"version":-1})");
    QTest::newRow("version text") << QByteArray(R"({"version":"1"})");
    QTest::newRow("version null") << QByteArray(R"({"version":null})");
    QTest::newRow("version list") << QByteArray(R"({"version":[1]})");
    // With items placed first, checking still reports the version error, and not checking reports
    // the items error.
    QTest::newRow("version after items") << QByteArray(R"({"items":{},"version":2})");
    // Duplicate keys keep the last value, so this reads as version 1.
    QTest::newRow("last version wins") << QByteArray(R"({"version":2,"version":1,"items":[]})");
    QTest::newRow("items an object") << QByteArray(R"({"items":{"id":"a"}})");
    QTest::newRow("items null") << QByteArray(R"({"items":null})");
    QTest::newRow("last items wins") << QByteArray(R"({"items":[{"id":"a"}],"items":[{"id":"b"}]})");
    // Only the last items value counts, so the bad element in the earlier list is never seen.
    QTest::newRow("later items replace a bad list") << QByteArray(R"({"items":[7],"items":[{"id":"b"}]})");
    QTest::newRow("later non-list replaces a list") << QByteArray(R"({"items":[{"id":"a"}],"items":3})");
    QTest::newRow("element a text") << QByteArray(R"({"items":["a"]})");
    QTest::newRow("element a list") << QByteArray(R"({"items":[[{"id":"a"}]]})");
    QTest::newRow("missing id") << QByteArray(R"({"items":[{"title":"t"}]})");
    QTest::newRow("id a number") << QByteArray(R"({"items":[{"id":1}]})");
    QTest::newRow("title null is empty") << QByteArray(R"({"items":[{"id":"a","title":null,"category_type":null}]})");
    QTest::newRow("title a number") << QByteArray(R"({"items":[{"id":"a","title":5}]})");
    QTest::newRow("color null") << QByteArray(R"({"items":[{"id":"a","color":null}]})");
    QTest::newRow("color a text") << QByteArray(R"({"items":[{"id":"a","color":"1"}]})");
    QTest::newRow("deleted true") << QByteArray(R"({"items":[{"id":"a","deleted":true}]})");
    QTest::newRow("field an object") << QByteArray(R"({"items":[{"id":"a","updated_at":{"x":1}}]})");
    // The field error reported must be the tree's, whichever of the three bad fields fromMap meets
    // first.
    QTest::newRow("first bad field by field order") << QByteArray(R"({"items":[{"deleted":"x","id":"a","title":[]}]})");
    QTest::newRow("last of duplicate fields wins")
        << QByteArray(R"({"items":[{"id":1,"id":"a","title":"x","title":"y"}]})");
    // Keys named items or version inside unknown members must not be taken for the top-level ones.
    QTest::newRow("unknown keys with nested values") << QByteArray(
        R"({"extra":{"items":[1],"version":9},"items":[{"id":"a","x":{"id":"b","y":[[],{}]},"z":[{"id":1}]}],"w":[]})");
    QTest::newRow("first bad element decides") << QByteArray(R"({"items":[{"id":"a"},{"id":2},{"title":"t"}]})");
    QTest::newRow("bad element then version") << QByteArray(R"({"items":[{"id":2}],"version":3})");
    QTest::newRow("bad element then malformed") << QByteArray(R"({"items":[{"id":2}],"version":)");
    // Checking reports the text version, and not checking reports the non-list items.
    QTest::newRow("items not a list then a bad version") << QByteArray(R"({"items":3,"version":"x"})");
}

void SyncPayloadReaderTest::readsLikeTheDocumentTree()
{
    QFETCH(QByteArray, payload);
    compareWithTree(payload);
}

void SyncPayloadReaderTest::writerOutputReadsBack_data()
{
    QTest::addColumn<QList<VaultItem>>("items");
    QTest::newRow("none") << QList<VaultItem>();
    QTest::newRow("plain") << QList<VaultItem>{item("a", "Mail"), item("b", "Bank", true)};
    // Quotes, backslashes, control characters and NUL must be escaped by the writer and restored
    // by both readers.
    QTest::newRow("texts that need escapes")
        << QList<VaultItem>{item("a", QStringLiteral("quote \" back \\ tab \t nl \n nul ") + QChar(0) + "\x1f"),
                            item("b", QStringLiteral("Bänk – 银行 😀 ") + QChar(0xFEFF))};
    // QString::fromUtf8 would drop it.
    QTest::newRow("title starting with U+FEFF") << QList<VaultItem>{item("a", QString(QChar(0xFEFF)) + "Mail")};
    // Extreme signed 64-bit values, a negative timestamp and empty strings check that numbers and
    // empty text round-trip exactly.
    VaultItem extremes = item("c", "x");
    extremes.color = std::numeric_limits<qint64>::min();
    extremes.createdAt = std::numeric_limits<qint64>::max();
    extremes.updatedAt = -1;
    extremes.categoryType.clear();
    extremes.encryptedPayload.clear();
    QTest::newRow("extreme numbers and empty texts") << QList<VaultItem>{extremes};
}

void SyncPayloadReaderTest::writerOutputReadsBack()
{
    QFETCH(QList<VaultItem>, items);
    const QByteArray payload = SyncEnvelope::payloadBytes(items);
    // Reading with the version check must give back exactly the list that was written.
    QCOMPARE(SyncPayloadReader::read(payload, true), items);
    compareWithTree(payload);
}

QTEST_GUILESS_MAIN(SyncPayloadReaderTest)
#include "tst_sync_payload_reader.moc"
