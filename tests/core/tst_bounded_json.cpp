/*
 * Tests the bounded JSON reader against nlohmann's ordered_json parser. It covers accepting and
 * parsing whole texts, the member reader that keeps only named members, the list readers that
 * visit the elements of one list member, the member visitor and the text form of values. Most
 * cases take the library's outcome on the same bytes as the expected one, for both acceptance and
 * the built tree. The exceptions are NUL bytes, which the reader refuses where the library stops
 * reading, and the nesting limit kMaxDepth, where rows give the expected verdict directly. Each
 * slot ending in _data gives rows that QTest feeds one at a time to the slot of the same name.
 */
#include "core/JsonEventParser.h"
#include "core/JsonMemberStreams.h"
#include "core/JsonTextForm.h"
#include "core/JsonTreeBuilder.h"

#include "support/DeepJson.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using BoundedJson::Containers;

// Lets the Containers enum be stored in a QTest data column.
Q_DECLARE_METATYPE(Containers)

class BoundedJsonTest : public QObject {
    Q_OBJECT

private slots:
    // Data-driven tests come in pairs; visitorStopsTheRead and textFormOfDeepValues run once each,
    // without rows.
    void nestingLimit_data();
    void nestingLimit();
    void treeIsTheLibrarysTree_data();
    void treeIsTheLibrarysTree();
    void readsTextsAsTheLibrary_data();
    void readsTextsAsTheLibrary();
    void nulAfterTheValueIsRefused_data();
    void nulAfterTheValueIsRefused();
    void members_data();
    void members();
    void records_data();
    void records();
    void listRecords_data();
    void listRecords();
    void textsPassedOverAreCheckedAlike_data();
    void textsPassedOverAreCheckedAlike();
    void listTrees_data();
    void listTrees();
    void visitorStopsTheRead();
    void everyMember_data();
    void everyMember();
    void textFormOfDeepValues();
};

namespace {
// The keys a record read keeps from each object element; other members are dropped and containers
// under kept keys are reduced to their kind.
constexpr std::string_view kRecordKeys[] = {"k", "n"};
}

void BoundedJsonTest::nestingLimit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    // The limit is checked from both sides: exactly kMaxDepth levels are accepted, and one more is
    // refused.
    const auto limit = int(BoundedJson::kMaxDepth);
    QTest::newRow("lists at the limit") << DeepJson::lists(limit, "1") << true;
    QTest::newRow("lists one past the limit") << DeepJson::lists(limit + 1, "1") << false;
    QTest::newRow("objects at the limit") << DeepJson::objects(limit) << true;
    QTest::newRow("objects one past the limit") << DeepJson::objects(limit + 1) << false;
    // Objects wrapping lists: the row expects nesting to be counted across both container kinds
    // together.
    QTest::newRow("mixed one past the limit") << DeepJson::objects(limit / 2, DeepJson::lists(limit / 2 + 1)) << false;
    QTest::newRow("deep value, then another key") << DeepJson::deepThenAnotherKey() << false;
    // A million unclosed brackets, far past the limit, must give a plain refusal.
    QTest::newRow("deep and unterminated") << QByteArray(1000000, '[') << false;
    QTest::newRow("brackets inside a text do not nest")
        << QByteArray("{\"a\":\"") + QByteArray(1000, '[') + "\"}" << true;
    // Ten thousand sibling lists sit only two levels deep, so width alone never reaches the limit.
    QTest::newRow("wide is not deep") << "[" + QByteArray("[],").repeated(10000) + "[]]" << true;
    QTest::newRow("malformed") << QByteArray("{\"a\":") << false;
    QTest::newRow("two values") << QByteArray("{} {}") << false;
    QTest::newRow("not UTF-8") << QByteArray("[\"\xff\"]") << false;
}

void BoundedJsonTest::nestingLimit()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QCOMPARE(BoundedJson::accept(text), accepted);
    const auto tree = BoundedJson::parse(text);
    QCOMPARE(tree.has_value(), accepted);
    if (tree)
        QVERIFY(*tree == json::parse(text.constBegin(), text.constEnd()));
    // The streaming member reader refuses the same nesting, wanted or not, one level lower.
    const QByteArray wrapped = "{\"x\":" + text + "}";
    // Wrapping adds one level, so a text accepted at exactly the limit is refused once wrapped;
    // fitsWrapped takes that into account.
    const bool fitsWrapped = accepted && BoundedJson::accept(wrapped);
    // Wanting x keeps the deep value and wanting y skips it; both must give the same verdict, so
    // skipped values are depth-checked too.
    QCOMPARE(BoundedJson::parseObjectMembers(wrapped, {"x"}).has_value(), fitsWrapped);
    QCOMPARE(BoundedJson::parseObjectMembers(wrapped, {"y"}).has_value(), fitsWrapped);
}

namespace {
// {"k0":0,"k1":1,...} with every seventh key given again later, with a new value.
QByteArray wideObject(int members, const QByteArray &value = "%1")
{
    QByteArray text = "{";
    for (int i = 0; i < members; ++i) {
        // For example, i=6 gives key 3 and i=13 gives key 6, so k3 and k6 appear twice, the second
        // time with the values 6 and 13.
        const int key = i % 7 == 6 ? i / 2 : i;
        // Every %1 in the value template is replaced by the index, so a template that names it
        // twice repeats it in each place.
        text += (i ? "," : "") + QByteArray("\"k") + QByteArray::number(key) +
                "\":" + QByteArray(value).replace("%1", QByteArray::number(i));
    }
    return text + "}";
}
} // namespace

// The tree is the library's own (a duplicate key keeps its first place and takes the last value),
// for small objects, objects past the size at which members are counted first, and nested ones.
void BoundedJsonTest::treeIsTheLibrarysTree_data()
{
    QTest::addColumn<QByteArray>("text");
    // b appears twice, so the expected tree has b first with the value 3.
    QTest::newRow("a few members") << QByteArray(R"({"b":1,"a":2,"b":3})");
    QTest::newRow("wide, built in one pass") << wideObject(1000);
    // 1000 and 7000 members are meant to take the two build paths named in the comment above.
    QTest::newRow("wide, counted first") << wideObject(7000);
    // Here the repeated keys hold objects and lists, so a later value must replace a whole
    // subtree.
    QTest::newRow("duplicate containers") << wideObject(3000, R"({"x":[%1],"y":{"z":%1}})");
    QTest::newRow("wide objects in a list")
        << "[" + wideObject(5000) + "," + wideObject(9) + ",{}," + wideObject(5000) + "]";
    QTest::newRow("a wide object inside a wide one")
        << "{\"a\":1," + QByteArray(R"("w":)") + wideObject(6000) + R"(,"a":)" + wideObject(6000) + "}";
}

void BoundedJsonTest::treeIsTheLibrarysTree()
{
    QFETCH(QByteArray, text);
    const auto tree = BoundedJson::parse(text);
    QVERIFY(tree);
    const json expected = json::parse(text.constBegin(), text.constEnd());
    // Comparing the dumps as text also covers the order of keys.
    QCOMPARE(QByteArray::fromStdString(tree->dump()), QByteArray::fromStdString(expected.dump()));
}

void BoundedJsonTest::readsTextsAsTheLibrary_data()
{
    QTest::addColumn<QByteArray>("text");
    // Needed for rows with embedded NUL bytes, which the const char* constructor would cut short.
    const auto bytes = [](const char *text, qsizetype size) { return QByteArray(text, size); };
    // Each number form must give the same value and kind as the library does.
    QTest::newRow("numbers of every form")
        << QByteArray("[0,-0,1,-1,1.5,-2.5e10,1E+2,1e-2,1e-400,18446744073709551615,18446744073709551616,"
                      "-9223372036854775808,-9223372036854775809]");
    QTest::newRow("a number past a double's range") << QByteArray("[1e400]");
    QTest::newRow("a leading zero") << QByteArray("[01]");
    QTest::newRow("a bare minus") << QByteArray("[-]");
    QTest::newRow("a point without digits") << QByteArray("[1.]");
    QTest::newRow("an exponent without digits") << QByteArray("[1e+]");
    QTest::newRow("every escape") << QByteArray(R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00"])");
    // Surrogate escapes that do not form a pair must be refused wherever the library refuses them.
    QTest::newRow("a lone high surrogate") << QByteArray(R"(["\ud800"])");
    QTest::newRow("a high surrogate before another escape") << QByteArray(R"(["\ud800\u0041"])");
    QTest::newRow("a lone low surrogate") << QByteArray(R"(["\udc00"])");
    QTest::newRow("short hex") << QByteArray(R"(["\u12"])");
    QTest::newRow("an unknown escape") << QByteArray(R"(["\x"])");
    QTest::newRow("a control character in a text") << QByteArray("[\"a\nb\"]");
    QTest::newRow("UTF-8 of every length")
        << QByteArray("[\"\x7f\xc2\x80\xe0\xa0\x80\xed\x9f\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"]");
    QTest::newRow("an overlong UTF-8") << QByteArray("[\"\xc0\x80\"]");
    QTest::newRow("an overlong three bytes") << QByteArray("[\"\xe0\x9f\xbf\"]");
    QTest::newRow("a surrogate in UTF-8") << QByteArray("[\"\xed\xa0\x80\"]");
    QTest::newRow("past U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]");
    QTest::newRow("a cut UTF-8") << QByteArray("[\"\xe2\x82\"]");
    QTest::newRow("a byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}");
    QTest::newRow("half a byte order mark") << QByteArray("\xef\xbb{}");
    QTest::newRow("blanks everywhere") << QByteArray(" \t\r\n{ \"a\" : [ 1 , true ] , \"b\":null } \n");
    // The test expects these NUL rows to be refused even where the library accepts them.
    QTest::newRow("a NUL byte inside a list") << bytes("[1\0]", 4);
    QTest::newRow("a NUL byte inside a text") << bytes("[\"a\0\"]", 6);
    // Plain runs are read eight bytes at a time: each byte that ends one, at every place of a
    // block and past it.
    const std::pair<const char *, QByteArray> stops[] = {{"an escaped quote", "\\\""},
                                                         {"an escape", "\\n"},
                                                         {"a control character", "\x01"},
                                                         {"two-byte UTF-8", "\xc3\xa9"},
                                                         {"DEL", "\x7f"},
                                                         {"a NUL byte", bytes("\0", 1)},
                                                         {"a lone continuation", "\x80"},
                                                         {"the text's end", "\",\""}};
    // For example, plain=3 gives three a's, the stop and 11 - 3 = 8 b's; plain runs from 0 to 16,
    // so the stop falls at every offset of two eight-byte runs and at the start of a third, with
    // at least four b's after it.
    for (const auto &[name, stop] : stops) {
        for (int plain = 0; plain <= 16; ++plain)
            QTest::addRow("%s after %d plain bytes", name, plain)
                << "[\"" + QByteArray(plain, 'a') + stop + QByteArray(11 - plain % 8, 'b') + "\"]";
    }
    QTest::newRow("literals") << QByteArray("[true,false,null]");
    QTest::newRow("a cut literal") << QByteArray("[tru]");
    // A literal followed by more letters is refused, not read as false followed by junk.
    QTest::newRow("a literal run on") << QByteArray("[falsey]");
    QTest::newRow("a trailing comma in a list") << QByteArray("[1,]");
    QTest::newRow("a trailing comma in an object") << QByteArray(R"({"a":1,})");
    QTest::newRow("a key without a value") << QByteArray(R"({"a"})");
    QTest::newRow("a key that is not a text") << QByteArray("{1:2}");
    QTest::newRow("two values") << QByteArray("[1] [2]");
    // Empty input and a lone scalar both follow the library: the first is refused, the second
    // accepted.
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("a scalar alone") << QByteArray("\"x\"");
    // Texts with escapes are sized up front from where their closing quote is.
    QTest::newRow("an escaped quote before the end") << QByteArray(R"(["a\"b","c"])");
    // Backslashes that escape each other leave the next quote unescaped, so each text ends there.
    QTest::newRow("an escaped backslash before the end") << QByteArray(R"(["a\\","b\\\\"])");
    QTest::newRow("an escaped quote and no end") << QByteArray(R"(["a\"])");
    // 300000 repetitions make one long text with escapes; the short texts after it check that
    // reading goes on correctly past it.
    QTest::newRow("a long escaped text, then short ones")
        << "[\"" + QByteArray("x\\\"\\u00e9").repeated(300000) + "\",\"a\\n\",\"b\"]";
}

// The reader's own parser accepts what the library's does and builds the same values.
void BoundedJsonTest::readsTextsAsTheLibrary()
{
    QFETCH(QByteArray, text);
    // Where the library stops at a NUL byte and accepts what follows unread, the reader refuses.
    const bool accepted = json::accept(text.constBegin(), text.constEnd()) && !text.contains('\0');
    // accept and parse must agree with each other, and parse's tree must also match the library's.
    QCOMPARE(BoundedJson::accept(text), accepted);
    const auto tree = BoundedJson::parse(text);
    QCOMPARE(tree.has_value(), accepted);
    if (tree)
        QVERIFY(*tree == json::parse(text.constBegin(), text.constEnd()));
}

// A NUL byte after the value hid whatever followed it from every reader: a backup file, an
// envelope, a bridge body, a cloud answer, a catalogue or a stored payload with "<valid>\0junk"
// was accepted. Every form of the reader refuses it.
void BoundedJsonTest::nulAfterTheValueIsRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    const auto bytes = [](const char *text, qsizetype size) { return QByteArray(text, size); };
    // 15 bytes: the 7-byte object, the NUL and a second 7-byte object.
    QTest::newRow("object, NUL, junk") << bytes("{\"a\":1}\0{\"a\":2}", 15);
    QTest::newRow("object, NUL") << bytes("{\"a\":1}\0", 8);
    QTest::newRow("list, blank, NUL, junk") << bytes("[1] \0x", 6);
}

void BoundedJsonTest::nulAfterTheValueIsRefused()
{
    QFETCH(QByteArray, text);
    QVERIFY(json::accept(text.constBegin(), text.constEnd())); // the library stops at the NUL
    QVERIFY(!BoundedJson::accept(text));
    QVERIFY(!BoundedJson::parse(text));
    // The member reader and the member visitor are checked too; the visitor accepts everything, so
    // only the trailing NUL can fail them.
    QVERIFY(!BoundedJson::parseObjectMembers(text, {"a"}));
    QVERIFY(!BoundedJson::forEachMember(text, [](std::string &&, json &&) { return true; }));
}

void BoundedJsonTest::members_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Containers>("containers");
    QTest::addColumn<QByteArray>("expected"); // compact JSON, or empty when refused
    // skip holds an a and a b of its own, which must not be taken for top-level members.
    const QByteArray sample = R"({"a":1,"skip":{"a":2,"b":[3]},"b":"t","c":[{"d":null}],"e":true})";
    QTest::newRow("only the wanted members")
        << sample << Containers::Keep << QByteArray(R"({"a":1,"b":"t","c":[{"d":null}]})");
    // With Empty, c's list becomes [] while the scalars a and b keep their values.
    QTest::newRow("containers by kind only") << sample << Containers::Empty << QByteArray(R"({"a":1,"b":"t","c":[]})");
    // b's object replaces the 1, but b stays before a.
    QTest::newRow("last duplicate wins, first place kept")
        << QByteArray(R"({"b":1,"a":2,"b":{"x":[1]}})") << Containers::Keep << QByteArray(R"({"b":{"x":[1]},"a":2})");
    QTest::newRow("nested keys of the same name are not members")
        << QByteArray(R"({"skip":{"a":9,"c":[1]}})") << Containers::Keep << QByteArray("{}");
    QTest::newRow("numbers keep their kinds")
        << QByteArray(R"({"a":-5,"b":18446744073709551615,"c":1.5})") << Containers::Keep
        << QByteArray(R"({"a":-5,"b":18446744073709551615,"c":1.5})");
    QTest::newRow("a list is refused") << QByteArray(R"([{"a":1}])") << Containers::Keep << QByteArray();
    QTest::newRow("a text is refused") << QByteArray(R"("a")") << Containers::Keep << QByteArray();
    QTest::newRow("malformed after the members") << QByteArray(R"({"a":1,"b":)") << Containers::Keep << QByteArray();
    // Even a skipped member is depth-checked under Empty: a hundred nested lists refuse the whole
    // text.
    QTest::newRow("too deep where nothing is kept")
        << "{\"a\":1,\"skip\":" + DeepJson::lists(100) + "}" << Containers::Empty << QByteArray();
}

void BoundedJsonTest::members()
{
    QFETCH(QByteArray, text);
    QFETCH(Containers, containers);
    QFETCH(QByteArray, expected);
    const auto members = BoundedJson::parseObjectMembers(text, {"a", "b", "c"}, containers);
    // An empty expected value marks a refused row, so has_value must match it.
    QCOMPARE(members.has_value(), !expected.isEmpty());
    if (members)
        QCOMPARE(QByteArray::fromStdString(members->dump()), expected);
}

void BoundedJsonTest::records_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // compact JSON, or empty when refused
    // skip is dropped, and n's object becomes {}, because only the record's own keys are kept and
    // its containers go by kind.
    QTest::newRow("a record keeps its own keys, their containers by kind")
        << QByteArray(R"({"a":{"k":"t","skip":[[],[]],"n":{"k":1}},"b":2})")
        << QByteArray(R"({"a":{"k":"t","n":{}},"b":2})");
    // A wanted member that is a list is no record, so it is kept only as [].
    QTest::newRow("a wanted list by kind only") << QByteArray(R"({"a":[1,{"k":2}]})") << QByteArray(R"({"a":[]})");
    QTest::newRow("last duplicate inside a record wins")
        << QByteArray(R"({"a":{"k":[1],"k":"x","n":null}})") << QByteArray(R"({"a":{"k":"x","n":null}})");
    QTest::newRow("a record too deep is refused") << "{\"a\":{\"skip\":" + DeepJson::lists(100) + "}}" << QByteArray();
}

void BoundedJsonTest::records()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // Record mode: a wanted member that is an object keeps only its kRecordKeys members.
    const auto members = BoundedJson::parseObjectMembers(text, {"a", "b"}, Containers::Record, kRecordKeys);
    QCOMPARE(members.has_value(), !expected.isEmpty());
    if (members)
        QCOMPARE(QByteArray::fromStdString(members->dump()), expected);
}

void BoundedJsonTest::listRecords_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("visited"); // the elements' compact JSON, one a line
    // The object element keeps k and n, with n's list reduced to []; other elements come through
    // by kind, so [1,[2]] becomes [], or as scalars.
    QTest::newRow("elements of every kind")
        << QByteArray(R"({"x":1,"items":[{"k":"a","skip":{"k":2},"n":[3]},[1,[2]],"t",4,null,true],"y":[5]})") << true
        << QByteArray("{\"k\":\"a\",\"n\":[]}\n[]\n\"t\"\n4\nnull\ntrue");
    // Of three items members, only the last, a list, is read, like the last duplicate in a tree.
    QTest::newRow("the last of duplicate lists")
        << QByteArray(R"({"items":[1,2],"items":"no","items":[{"n":3}]})") << true << QByteArray(R"({"n":3})");
    // Only the top-level items member counts; its single element is a list and so is visited as
    // [].
    QTest::newRow("a list deeper down is not the member")
        << QByteArray(R"({"x":{"items":[1]},"items":[[{"items":[2]}]]})") << true << QByteArray("[]");
    // A missing member, or one that is not a list, is a successful read with no visits.
    QTest::newRow("no such member") << QByteArray(R"({"x":[1]})") << true << QByteArray();
    QTest::newRow("the member is not a list") << QByteArray(R"({"items":{"k":1}})") << true << QByteArray();
    QTest::newRow("a list is refused") << QByteArray(R"([{"items":[1]}])") << false << QByteArray();
    // The whole text is checked before any element is visited.
    QTest::newRow("malformed after the list") << QByteArray(R"({"items":[1,2],"x":})") << false << QByteArray();
    QTest::newRow("too deep inside an element")
        << "{\"items\":[1,{\"skip\":" + DeepJson::lists(100) + "}]}" << false << QByteArray();
    // Three empty lists and an object: four visits, none of them deep.
    QTest::newRow("wide is not deep") << "{\"items\":[" + QByteArray("[],").repeated(3) + "{}]}" << true
                                      << QByteArray("[]\n[]\n[]\n{}");
}

void BoundedJsonTest::listRecords()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    QFETCH(QByteArray, visited);
    QByteArrayList seen;
    const std::function<bool(json &&)> visit = [&](json &&element) {
        seen.append(QByteArray::fromStdString(element.dump()));
        return true;
    };
    // This form finds and counts the items members on its own.
    QCOMPARE(BoundedJson::forEachListRecord(text, "items", kRecordKeys, visit), read);
    QCOMPARE(seen.join('\n'), visited);

    // The same read after a members pass that counted the lists for it.
    seen.clear();
    std::size_t occurrences = 0;
    // The members pass stores in occurrences how many items members it met; the second form of the
    // list read takes that count instead of counting again.
    const auto members =
        BoundedJson::parseObjectMembers(text, {"x"}, BoundedJson::Containers::Empty, "items", occurrences);
    // members must also succeed, so a refused text fails this line just as it fails the plain
    // read.
    QCOMPARE(members.has_value() && BoundedJson::forEachListRecord(text, "items", occurrences, kRecordKeys, visit),
             read);
    QCOMPARE(seen.join('\n'), visited);

    // The same elements as filled-in places of the record keys: each record's members in the
    // keys' order, which here is the text's.
    seen.clear();
    const std::function<bool(BoundedJson::ListElement &)> visitElement = [&](BoundedJson::ListElement &element) {
        // Non-objects arrive as a whole value; objects arrive as places indexed by record key,
        // where member gives null for an absent key.
        if (!element.isObject) {
            seen.append(QByteArray::fromStdString(element.value.dump()));
            return true;
        }
        json record = json::object();
        // Rebuilding each record from the places in key order gives the same dump as the record
        // read, because k comes before n in the keys and in these texts.
        for (std::size_t i = 0; i < std::size(kRecordKeys); ++i) {
            if (const json *member = element.member(i))
                record[std::string(kRecordKeys[i])] = *member;
        }
        seen.append(QByteArray::fromStdString(record.dump()));
        return true;
    };
    QCOMPARE(members.has_value() &&
                 BoundedJson::forEachListElement(text, "items", occurrences, kRecordKeys, visitElement),
             read);
    QCOMPARE(seen.join('\n'), visited);
}

void BoundedJsonTest::textsPassedOverAreCheckedAlike_data()
{
    // A text that no reader keeps is not decoded, but checked as strictly as one that is.
    QTest::addColumn<QByteArray>("text"); // the value of a member no reader keeps
    QTest::addColumn<bool>("wellFormed");
    // The rows hold well-formed and malformed texts alike, to check texts that are passed over
    // rather than decoded.
    QTest::newRow("escapes") << QByteArray(R"("a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00")") << true;
    QTest::newRow("UTF-8") << QByteArray("\"\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80\"") << true;
    QTest::newRow("unknown escape") << QByteArray(R"("a\qb")") << false;
    QTest::newRow("lone low surrogate") << QByteArray(R"("\udc00")") << false;
    QTest::newRow("high surrogate alone") << QByteArray(R"("\ud83dx")") << false;
    QTest::newRow("short unicode escape") << QByteArray(R"("\u12")") << false;
    QTest::newRow("control character") << QByteArray("\"a\tb\"") << false;
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"") << false;
    QTest::newRow("truncated UTF-8") << QByteArray("\"\xe2\x9c\"") << false;
    QTest::newRow("surrogate in UTF-8") << QByteArray("\"\xed\xa0\x80\"") << false;
}

void BoundedJsonTest::textsPassedOverAreCheckedAlike()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, wellFormed);
    // The text appears as a skipped member, inside a skipped list one level down, and beside a
    // kept member, so every path that passes over a text meets it.
    const QByteArray document = R"({"skip":)" + text + R"(,"deep":{"skip":[)" + text + R"(]},"keep":1})";
    QCOMPARE(BoundedJson::accept(document), wellFormed);
    QCOMPARE(BoundedJson::parse(document).has_value(), wellFormed);
    // Keeping only keep, with Empty, must still refuse a malformed text that is skipped.
    QCOMPARE(BoundedJson::parseObjectMembers(document, {"keep"}, Containers::Empty).has_value(), wellFormed);
    // In the list form the text is a skipped record member, a list element, and a member after the
    // list.
    const QByteArray list = R"({"items":[{"skip":)" + text + "}," + text + R"(],"other":)" + text + "}";
    const std::function<bool(json &&)> visit = [](json &&) { return true; };
    QCOMPARE(BoundedJson::forEachListRecord(list, "items", kRecordKeys, visit), wellFormed);
}

void BoundedJsonTest::listTrees_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("visited"); // the elements' compact JSON, one a line
    // An object element is its whole tree, as the tree builder makes it (a repeated key keeps
    // its first place and takes the last value); a list element by kind, as in a record read.
    QTest::newRow("elements of every kind")
        << QByteArray(R"({"x":1,"items":[{"k":"a","o":{"p":[1,{"q":null}],"r":1.5},"k":"b"},[1,[2]],"t",4,true],)"
                      R"("y":[5]})")
        << true << QByteArray("{\"k\":\"b\",\"o\":{\"p\":[1,{\"q\":null}],\"r\":1.5}}\n[]\n\"t\"\n4\ntrue");
    // The last items list is the one read, and its element's nested object comes through whole; in
    // the row above, the repeated k keeps its first place with the value b, unlike a record read,
    // which would reduce o.
    QTest::newRow("the last of duplicate lists")
        << QByteArray(R"({"items":[{"n":1}],"items":"no","items":[{"n":{"m":[3]}}]})") << true
        << QByteArray(R"({"n":{"m":[3]}})");
    QTest::newRow("no such member") << QByteArray(R"({"x":[{"a":1}]})") << true << QByteArray();
    QTest::newRow("the member is not a list") << QByteArray(R"({"items":{"k":1}})") << true << QByteArray();
    // The whole text is checked before any element is visited, so a malformed tail gives no
    // visits.
    QTest::newRow("malformed after the list") << QByteArray(R"({"items":[{"a":1}],"x":})") << false << QByteArray();
    QTest::newRow("too deep inside an element")
        << "{\"items\":[{\"a\":1},{\"skip\":" + DeepJson::lists(100) + "}]}" << false << QByteArray();
}

void BoundedJsonTest::listTrees()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    QFETCH(QByteArray, visited);
    QByteArrayList seen;
    const std::function<bool(json &&)> visit = [&](json &&element) {
        seen.append(QByteArray::fromStdString(element.dump()));
        return true;
    };
    // Each element is visited with its full tree, and the result says whether the whole text was
    // accepted.
    QCOMPARE(BoundedJson::forEachListTree(text, "items", visit), read);
    QCOMPARE(seen.join('\n'), visited);
}

void BoundedJsonTest::visitorStopsTheRead()
{
    int visits = 0;
    // The visitor answers true on the first visit and false on the second, so the read stops after
    // two of the four elements and returns false.
    const std::function<bool(json &&)> visit = [&](json &&) { return ++visits < 2; };
    QVERIFY(!BoundedJson::forEachListRecord(QByteArray(R"({"items":[1,2,3,4]})"), "items", kRecordKeys, visit));
    QCOMPARE(visits, 2);
}

void BoundedJsonTest::everyMember_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("visited"); // key=compact JSON of the value, one member a line
    // Every kind of value, nested objects and lists included, comes through whole under its key,
    // in text order.
    QTest::newRow("members of every kind, in order")
        << QByteArray(
               R"({"t":"x","n":-5,"u":18446744073709551615,"f":1.5,"b":false,"z":null,"o":{"k":[1,{"d":2}]},"l":[[],{}]})")
        << true
        << QByteArray(
               "t=\"x\"\nn=-5\nu=18446744073709551615\nf=1.5\nb=false\nz=null\no={\"k\":[1,{\"d\":2}]}\nl=[[],{}]");
    // A repeated key is visited each time, unlike in the tree readers; inside a member's value the
    // tree rule still keeps x's last value.
    QTest::newRow("duplicates are each visited")
        << QByteArray(R"({"a":1,"b":2,"a":{"x":1,"x":2}})") << true << QByteArray("a=1\nb=2\na={\"x\":2}");
    QTest::newRow("empty object") << QByteArray("{}") << true << QByteArray();
    QTest::newRow("a list is refused") << QByteArray("[1]") << false << QByteArray();
    QTest::newRow("a text is refused") << QByteArray(R"("a")") << false << QByteArray();
    // A member visited before the malformed part stays visited: the visitor runs while reading,
    // not after the whole text is checked.
    QTest::newRow("malformed after a member") << QByteArray(R"({"a":1,"b":})") << false << QByteArray("a=1");
    // The object adds one level to kMaxDepth lists, one past the limit, so only a is visited; in
    // the next row kMaxDepth - 1 lists plus the object land exactly at the limit.
    QTest::newRow("too deep in a member")
        << "{\"a\":1,\"d\":" + DeepJson::lists(int(BoundedJson::kMaxDepth)) + "}" << false << QByteArray("a=1");
    QTest::newRow("at the depth limit") << "{\"d\":" + DeepJson::lists(int(BoundedJson::kMaxDepth) - 1, "1") + "}"
                                        << true << "d=" + DeepJson::lists(int(BoundedJson::kMaxDepth) - 1, "1");
}

void BoundedJsonTest::everyMember()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, read);
    QFETCH(QByteArray, visited);
    QByteArrayList seen;
    const bool complete = BoundedJson::forEachMember(text, [&](std::string &&key, json &&value) {
        seen.append(QByteArray::fromStdString(key) + '=' + QByteArray::fromStdString(value.dump()));
        return true;
    });
    QCOMPARE(complete, read);
    QCOMPARE(seen.join('\n'), visited);

    // A visitor that says stop ends the read there.
    int visits = 0;
    // Only rows with at least two members can show the early stop, because the visitor answers
    // false on its first call.
    if (read && seen.size() > 1) {
        QVERIFY(!BoundedJson::forEachMember(text, [&](std::string &&, json &&) { return ++visits < 1; }));
        QCOMPARE(visits, 1);
    }
}

void BoundedJsonTest::textFormOfDeepValues()
{
    // In the text form, texts lose their quotes, null becomes nothing, keys are bare, and
    // separators are followed by a space.
    QCOMPARE(JsonTextForm::of(json::parse(R"({"a":[1,"x",{"b":true}],"c":null,"d":{}})")),
             QStringLiteral("{a: [1, x, {b: true}], c: , d: {}}"));
    // A value built in memory is not bound by the parser's limit; its text form must still not
    // recurse once per level.
    const int depth = 200000;
    // Builds lists and objects nested in turn, 200000 lists deep, in memory, far past the parser's
    // limit.
    json deep = json::array();
    json *innermost = &deep;
    // Each pass adds one object under the innermost list and a new list under its key k, then
    // moves to that list.
    for (int i = 1; i < depth; ++i) {
        innermost->push_back(json::object());
        innermost = &innermost->back();
        (*innermost)["k"] = json::array();
        innermost = &(*innermost)["k"];
    }
    const QString text = JsonTextForm::of(deep);
    // Worked count: each of the 200000 lists adds 2 characters for its brackets, and each of the
    // 199999 objects adds 5 for its braces and the key with its colon and space.
    QCOMPARE(text.size(), qsizetype(depth) * 2 + qsizetype(depth - 1) * 5);
    QVERIFY(text.startsWith(QStringLiteral("[{k: [{k: [")));
}

QTEST_GUILESS_MAIN(BoundedJsonTest)
#include "tst_bounded_json.moc"
