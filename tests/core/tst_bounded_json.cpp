#include "core/BoundedJson.h"
#include "core/JsonTextForm.h"

#include "support/DeepJson.h"

#include <QTest>

using json = nlohmann::ordered_json;
using BoundedJson::Containers;

Q_DECLARE_METATYPE(Containers)

class BoundedJsonTest : public QObject {
    Q_OBJECT

private slots:
    void nestingLimit_data();
    void nestingLimit();
    void members_data();
    void members();
    void textFormOfDeepValues();
};

void BoundedJsonTest::nestingLimit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    const auto limit = int(BoundedJson::kMaxDepth);
    QTest::newRow("lists at the limit") << DeepJson::lists(limit, "1") << true;
    QTest::newRow("lists one past the limit") << DeepJson::lists(limit + 1, "1") << false;
    QTest::newRow("objects at the limit") << DeepJson::objects(limit) << true;
    QTest::newRow("objects one past the limit") << DeepJson::objects(limit + 1) << false;
    QTest::newRow("mixed one past the limit") << DeepJson::objects(limit / 2, DeepJson::lists(limit / 2 + 1)) << false;
    QTest::newRow("deep value, then another key") << DeepJson::deepThenAnotherKey() << false;
    QTest::newRow("deep and unterminated") << QByteArray(1000000, '[') << false;
    QTest::newRow("brackets inside a text do not nest")
        << QByteArray("{\"a\":\"") + QByteArray(1000, '[') + "\"}" << true;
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
    const bool fitsWrapped = accepted && BoundedJson::accept(wrapped);
    QCOMPARE(BoundedJson::parseObjectMembers(wrapped, {"x"}).has_value(), fitsWrapped);
    QCOMPARE(BoundedJson::parseObjectMembers(wrapped, {"y"}).has_value(), fitsWrapped);
}

void BoundedJsonTest::members_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Containers>("containers");
    QTest::addColumn<QByteArray>("expected"); // compact JSON, or empty when refused
    const QByteArray sample = R"({"a":1,"skip":{"a":2,"b":[3]},"b":"t","c":[{"d":null}],"e":true})";
    QTest::newRow("only the wanted members")
        << sample << Containers::Keep << QByteArray(R"({"a":1,"b":"t","c":[{"d":null}]})");
    QTest::newRow("containers by kind only") << sample << Containers::Empty << QByteArray(R"({"a":1,"b":"t","c":[]})");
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
    QTest::newRow("too deep where nothing is kept")
        << "{\"a\":1,\"skip\":" + DeepJson::lists(100) + "}" << Containers::Empty << QByteArray();
}

void BoundedJsonTest::members()
{
    QFETCH(QByteArray, text);
    QFETCH(Containers, containers);
    QFETCH(QByteArray, expected);
    const auto members = BoundedJson::parseObjectMembers(text, {"a", "b", "c"}, containers);
    QCOMPARE(members.has_value(), !expected.isEmpty());
    if (members)
        QCOMPARE(QByteArray::fromStdString(members->dump()), expected);
}

void BoundedJsonTest::textFormOfDeepValues()
{
    QCOMPARE(JsonTextForm::of(json::parse(R"({"a":[1,"x",{"b":true}],"c":null,"d":{}})")),
             QStringLiteral("{a: [1, x, {b: true}], c: , d: {}}"));
    // A value built in memory is not bound by the parser's limit; its text form must still not
    // recurse once per level.
    const int depth = 200000;
    json deep = json::array();
    json *innermost = &deep;
    for (int i = 1; i < depth; ++i) {
        innermost->push_back(json::object());
        innermost = &innermost->back();
        (*innermost)["k"] = json::array();
        innermost = &(*innermost)["k"];
    }
    const QString text = JsonTextForm::of(deep);
    QCOMPARE(text.size(), qsizetype(depth) * 2 + qsizetype(depth - 1) * 5);
    QVERIFY(text.startsWith(QStringLiteral("[{k: [{k: [")));
}

QTEST_GUILESS_MAIN(BoundedJsonTest)
#include "tst_bounded_json.moc"
