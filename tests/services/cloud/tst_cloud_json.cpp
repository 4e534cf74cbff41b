#include "services/cloud/CloudHttp.h"
#include "services/cloud/CloudJson.h"

#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>

// The cloud servers' JSON answers: objects only, within the reader's depth and the answers' size,
// whatever their shape (wide objects and long lists once cost the square of their length).
class CloudJsonTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void integersOutsideTheSignedRangeAreNone();
};

namespace {
// {"k0":1,"k1":1,...}
QByteArray wideCloudObject(int members)
{
    QByteArray text = "{";
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":1";
    return text + "}";
}
} // namespace

void CloudJsonTest::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    QTest::newRow("a token answer") << QByteArray(R"({"access_token":"a","expires_in":3599})") << true;
    QTest::newRow("a list") << QByteArray(R"([{"id":"x"}])") << false;
    QTest::newRow("malformed") << QByteArray(R"({"access_token":)") << false;
    QTest::newRow("too deep") << "{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}" << false;
    QTest::newRow("a listing of 100,000 empty objects")
        << "{\"files\":[" + QByteArray("{},").repeated(99999) + "{}]}" << true;
    QTest::newRow("an object of 50,000 members") << wideCloudObject(50000) << true;
    QTest::newRow("at the answers' size")
        << "{\"x\":\"" + QByteArray(int(CloudHttp::kAnswerLimit) - 8, 'a') + "\"}" << true;
    QTest::newRow("over the answers' size")
        << "{\"x\":\"" + QByteArray(int(CloudHttp::kAnswerLimit) - 7, 'a') + "\"}" << false;
}

void CloudJsonTest::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    const auto object = CloudJson::parseObject(body);
    QCOMPARE(object.has_value(), read);
    // The content is the document's (compared as sorted trees: the library's ordered reader takes
    // the square of an object's width).
    if (read)
        QVERIFY(nlohmann::json::parse(object->dump()) == nlohmann::json::parse(body.toStdString()));
}

void CloudJsonTest::integersOutsideTheSignedRangeAreNone()
{
    const auto object = CloudJson::parseObject(R"({"big":18446744073709551615,"edge":9223372036854775807,"text":"3"})");
    QVERIFY(object);
    QCOMPARE(CloudJson::integer(*object, "big"), std::nullopt);
    QCOMPARE(CloudJson::integer(*object, "edge"), std::optional<qint64>(std::numeric_limits<qint64>::max()));
    QCOMPARE(CloudJson::integer(*object, "text"), std::nullopt);
}

QTEST_GUILESS_MAIN(CloudJsonTest)
#include "tst_cloud_json.moc"
