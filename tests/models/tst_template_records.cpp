/*
 * Qt Test cases that pin down how the template records are read from JSON and written back.
 * PasswordTemplate, TemplateField and TemplateCategory are parsed with fromJson from nlohmann
 * ordered_json, and toJson must give back text in the record's own key order. Malformed input must
 * throw TemplateFormatError rather than give a partial record. Each _data slot feeds the slot of
 * the same name through QFETCH, covering the brand colour parser, the logo file name filter and
 * the category icon lookup.
 */
#include "models/PasswordTemplate.h"
#include "models/TemplateCategory.h"
#include "models/TemplateField.h"
#include "models/TemplateFormatError.h"

#include <QTest>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

class TemplateRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void templateRoundTripKeepsKeyOrder();
    void optionalKeysAreLeftOut();
    void malformedEntriesAreFormatErrors_data();
    void malformedEntriesAreFormatErrors();
    void fieldDefaultsAndTypeKept();
    void brandColor_data();
    void brandColor();
    void logoFileNames_data();
    void logoFileNames();
    void categoryIcon_data();
    void categoryIcon();
};

void TemplateRecordsTest::templateRoundTripKeepsKeyOrder()
{
    // The expected output is byte-identical to this input. Since ordered_json keeps insertion
    // order, the key order and the absence of spaces must come from toJson itself.
    const QByteArray text =
        R"({"id":"github","categoryId":"development","name":"GitHub","icon":"github.svg","color":"#181717",)"
        R"("urls":["https://github.com"],"fields":[{"labelKey":"field_password","type":"password","isSecure":false,)"
        R"("isRequired":true}]})";
    const PasswordTemplate read = PasswordTemplate::fromJson(json::parse(text.toStdString()));
    QCOMPARE(read.fields.size(), 1);
    QCOMPARE(read.fields.at(0).type, QStringLiteral("password"));
    // isSecure false is kept as given even though the type is "password", so a field's flags are
    // not derived from its type.
    QVERIFY(!read.fields.at(0).isSecure);
    QCOMPARE(QByteArray::fromStdString(read.toJson().dump()), text);
}

void TemplateRecordsTest::optionalKeysAreLeftOut()
{
    // A null color and a missing urls key both read as empty, urls as an empty list and color as
    // nullopt. On writing, both keys are left out rather than written as null or [].
    const PasswordTemplate read = PasswordTemplate::fromJson(
        json::parse(R"({"id":"a","categoryId":"b","name":"c","icon":"d.svg","color":null,"fields":[]})"));
    QCOMPARE(read.urls, QStringList());
    QCOMPARE(read.color, std::nullopt);
    QCOMPARE(QByteArray::fromStdString(read.toJson().dump()),
             QByteArray(R"({"id":"a","categoryId":"b","name":"c","icon":"d.svg","fields":[]})"));
}

void TemplateRecordsTest::malformedEntriesAreFormatErrors_data()
{
    // Each row breaks the document one way: a required key is missing, a value has the wrong JSON
    // kind at the top, inside urls or inside a field, or the whole text is not an object.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no id") << QByteArray(R"({"categoryId":"b","name":"c","icon":"d","fields":[]})");
    QTest::newRow("numeric name") << QByteArray(R"({"id":"a","categoryId":"b","name":5,"icon":"d","fields":[]})");
    QTest::newRow("no fields") << QByteArray(R"({"id":"a","categoryId":"b","name":"c","icon":"d"})");
    QTest::newRow("fields not a list") << QByteArray(
        R"({"id":"a","categoryId":"b","name":"c","icon":"d","fields":{}})");
    QTest::newRow("colour a number") << QByteArray(
        R"({"id":"a","categoryId":"b","name":"c","icon":"d","color":1,"fields":[]})");
    QTest::newRow("url a number") << QByteArray(
        R"({"id":"a","categoryId":"b","name":"c","icon":"d","urls":[1],"fields":[]})");
    QTest::newRow("field not an object") << QByteArray(
        R"({"id":"a","categoryId":"b","name":"c","icon":"d","fields":["x"]})");
    QTest::newRow("field without type") << QByteArray(
        R"({"id":"a","categoryId":"b","name":"c","icon":"d","fields":[{"labelKey":"k"}]})");
    QTest::newRow("isSecure a text") << QByteArray(
        R"({"id":"a","categoryId":"b","name":"c","icon":"d","fields":[{"labelKey":"k","type":"t","isSecure":"yes"}]})");
    QTest::newRow("not an object") << QByteArray(R"([1,2])");
}

void TemplateRecordsTest::malformedEntriesAreFormatErrors()
{
    QFETCH(QByteArray, text);
    // json::parse succeeds for every row, so the exception must come from fromJson and must be
    // TemplateFormatError, not an nlohmann type error.
    QVERIFY_THROWS_EXCEPTION(TemplateFormatError, PasswordTemplate::fromJson(json::parse(text.toStdString())));
}

void TemplateRecordsTest::fieldDefaultsAndTypeKept()
{
    // A missing isSecure and a null isRequired both read as false. toJson writes both keys back,
    // so three input keys become four output keys.
    const TemplateField field =
        TemplateField::fromJson(json::parse(R"({"labelKey":"field_x","type":"url","isRequired":null})"));
    QCOMPARE(field.type, QStringLiteral("url"));
    QVERIFY(!field.isSecure);
    QVERIFY(!field.isRequired);
    QCOMPARE(QByteArray::fromStdString(field.toJson().dump()),
             QByteArray(R"({"labelKey":"field_x","type":"url","isSecure":false,"isRequired":false})"));

    // The keys come in any order but are written as id, nameKey, icon. A category without icon is
    // a format error.
    const TemplateCategory category = TemplateCategory::fromJson(
        json::parse(R"({"icon":"Icons.code","id":"development","nameKey":"category_development"})"));
    QCOMPARE(QByteArray::fromStdString(category.toJson().dump()),
             QByteArray(R"({"id":"development","nameKey":"category_development","icon":"Icons.code"})"));
    QVERIFY_THROWS_EXCEPTION(TemplateFormatError,
                             TemplateCategory::fromJson(json::parse(R"({"id":"a","nameKey":"b"})")));
}

void TemplateRecordsTest::brandColor_data()
{
    QTest::addColumn<QVariant>("color");  // invalid: absent
    QTest::addColumn<qint64>("expected"); // -1: none
    QTest::newRow("absent") << QVariant() << qint64(-1);
    QTest::newRow("empty") << QVariant(QString()) << qint64(-1);
    // Hex digits are read without regard to case, and six digits get full alpha, so 1A2b3C becomes
    // 0xFF1A2B3C.
    QTest::newRow("hash and six digits") << QVariant(QStringLiteral("#1A2b3C")) << qint64(0xFF1A2B3C);
    // Outer blanks are trimmed, and eight digits carry their own alpha, here 0x80.
    QTest::newRow("eight digits with blanks") << QVariant(QStringLiteral("  80FF0000 ")) << qint64(0x80FF0000);
    QTest::newRow("hash alone") << QVariant(QStringLiteral("#")) << qint64(-1);
    QTest::newRow("letter beyond F") << QVariant(QStringLiteral("#GG0000")) << qint64(-1);
    // Short forms are not widened: abc reads as 0x00000ABC, with alpha zero.
    QTest::newRow("three digits, transparent") << QVariant(QStringLiteral("#abc")) << qint64(0x00000ABC);
    // Every hash is dropped, not only a leading one, which leaves 123456 and full alpha.
    QTest::newRow("hashes anywhere") << QVariant(QStringLiteral("#12#34#56")) << qint64(0xFF123456);
    // Only hexadecimal digits: no sign, no prefix, no inner blank.
    QTest::newRow("minus sign") << QVariant(QStringLiteral("-1")) << qint64(-1);
    QTest::newRow("plus sign") << QVariant(QStringLiteral("+FFFFFF")) << qint64(-1);
    QTest::newRow("0x prefix") << QVariant(QStringLiteral("0xFF0000")) << qint64(-1);
    QTest::newRow("inner blank") << QVariant(QStringLiteral("FF 0000")) << qint64(-1);
    // 0x12FF336699 loses its top digits 12 and keeps 0xFF336699, without any alpha added.
    QTest::newRow("ten digits keep the low 32 bits") << QVariant(QStringLiteral("12FF336699")) << qint64(0xFF336699);
    // Seventeen digits are refused outright rather than truncated like the ten-digit row.
    QTest::newRow("too long") << QVariant(QString(17, QLatin1Char('F'))) << qint64(-1);
}

void TemplateRecordsTest::brandColor()
{
    QFETCH(QVariant, color);
    QFETCH(qint64, expected);
    PasswordTemplate entry;
    // An invalid QVariant leaves color as nullopt, while the "empty" row sets an empty string.
    // Both must give no colour.
    if (color.isValid())
        entry.color = color.toString();
    const auto result = entry.brandColor();
    // Every expected colour fits in 32 bits, so as a qint64 it is never negative, which leaves -1
    // free to mean none.
    if (expected < 0)
        QCOMPARE(result, std::nullopt);
    else
        QCOMPARE(result, std::optional<quint32>(quint32(expected)));
}

void TemplateRecordsTest::logoFileNames_data()
{
    // In these rows only lowercase letters, digits, dash, underscore and dot pass. Any slash,
    // backslash, leading dot, capital or colon makes logoFileName return nullopt.
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain svg") << "github.svg" << true;
    QTest::newRow("dash, underscore, digits") << "my_bank-24.png" << true;
    QTest::newRow("path") << "../secret.svg" << false;
    QTest::newRow("folder") << "sub/logo.svg" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("hidden") << ".logo.svg" << false;
    QTest::newRow("capitals") << "GitHub.svg" << false;
    QTest::newRow("backslash") << "a\\b.svg" << false;
    QTest::newRow("resource prefix") << ":logo.svg" << false;
    QTest::newRow("empty") << "" << false;
}

void TemplateRecordsTest::logoFileNames()
{
    QFETCH(QString, icon);
    QFETCH(bool, usable);
    PasswordTemplate entry;
    entry.icon = icon;
    QCOMPARE(entry.logoFileName().has_value(), usable);
    if (usable)
        QCOMPARE(*entry.logoFileName(), icon);
}

void TemplateRecordsTest::categoryIcon_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("glyph");
    // Only the exact form Icons.<name> yields icon data, and the glyph name is the part after the
    // prefix.
    QTest::newRow("people") << "Icons.people"
                            << "people";
    QTest::newRow("wifi") << "Icons.wifi"
                          << "wifi";
    QTest::newRow("sports") << "Icons.sports_esports"
                            << "sports_esports";
    QTest::newRow("three parts") << "Icons.people.x"
                                 << "";
    QTest::newRow("other prefix") << "Glyphs.people"
                                  << "";
    // router has the right shape but is not a known name, so the shape alone does not give icon
    // data.
    QTest::newRow("unknown name") << "Icons.router"
                                  << "";
    QTest::newRow("bare name") << "people"
                               << "";
}

void TemplateRecordsTest::categoryIcon()
{
    QFETCH(QString, icon);
    QFETCH(QString, glyph);
    // Only the third value, icon, matters to iconData here.
    const TemplateCategory category{QStringLiteral("x"), QStringLiteral("y"), icon};
    const auto data = category.iconData();
    QCOMPARE(data.has_value(), !glyph.isEmpty());
    if (data) {
        QCOMPARE(data->name, glyph);
        // Each known name must carry a non-zero code point.
        QVERIFY(data->codePoint != 0);
    }
}

// The slots run without a GUI application, since no case here needs a window.
QTEST_GUILESS_MAIN(TemplateRecordsTest)
#include "tst_template_records.moc"
