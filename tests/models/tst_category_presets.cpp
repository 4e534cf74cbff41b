/*
 * Checks the built-in category preset table through the static functions of CategoryPresets. It
 * covers exact lookup by type id, the fallback preset for any type the table does not list,
 * filtering by group, consistency checks across the whole table, and the legacy-type predicate.
 * The slots share no state. No template catalogue is loaded in this process, so every "template_"
 * id takes the fallback.
 */
#include "models/CategoryPresets.h"

#include <QSet>
#include <QTest>

class CategoryPresetsTest : public QObject {
    Q_OBJECT

private slots:
    void exactLookup();
    void unknownTypesFallBack_data();
    void unknownTypesFallBack();
    void groups();
    void tableDetails();
    void legacyTypes();
};

void CategoryPresetsTest::exactLookup()
{
    // An exact id returns its table entry. Comparing it with all().first() pins "credential" as
    // the first entry, and the check below pins "wifiPassword" as the last.
    const CategoryPreset credential = CategoryPresets::byId(QStringLiteral("credential"));
    QCOMPARE(credential, CategoryPresets::all().first());
    QCOMPARE(credential.nameKey, QStringLiteral("category_credential"));
    QCOMPARE(credential.group, QStringLiteral("basic"));
    QVERIFY(credential.fields.isEmpty());
    QCOMPARE(CategoryPresets::byId(QStringLiteral("wifiPassword")), CategoryPresets::all().last());
}

void CategoryPresetsTest::unknownTypesFallBack_data()
{
    QTest::addColumn<QString>("type");
    // Each row must miss the table: a case difference, template ids with no catalogue loaded, a
    // template prefix with nothing after it, and the null string.
    QTest::newRow("capital letter") << QStringLiteral("Credential");
    QTest::newRow("template before the catalogue loads") << QStringLiteral("template_github");
    QTest::newRow("empty template id") << QStringLiteral("template_");
    QTest::newRow("empty") << QString();
}

void CategoryPresetsTest::unknownTypesFallBack()
{
    QFETCH(QString, type);
    const CategoryPreset preset = CategoryPresets::byId(type);
    // The fallback keeps the caller's type string as its categoryType. Only the name key, icon,
    // colour, group and fields come from the fallback.
    QCOMPARE(preset.categoryType, type);
    QCOMPARE(preset.nameKey, QStringLiteral("category_other"));
    QCOMPARE(preset.icon.name, QStringLiteral("lock"));
    QCOMPARE(preset.color, 0xFF9E9E9Eu);
    QCOMPARE(preset.group, QStringLiteral("basic"));
    QVERIFY(preset.fields.isEmpty());
}

void CategoryPresetsTest::groups()
{
    // Reduces presets to their type ids so that membership and order are checked in one list
    // comparison.
    auto types = [](const QList<CategoryPreset> &presets) {
        QStringList out;
        for (const CategoryPreset &preset : presets)
            out.append(preset.categoryType);
        return out;
    };
    // byGroup keeps table order. The three groups hold 7, 3 and 6 entries, so together they cover
    // all 16 entries counted below.
    QCOMPARE(
        types(CategoryPresets::byGroup(QStringLiteral("basic"))),
        QStringList({"credential", "creditCard", "identity", "secureNote", "driverLicense", "passport", "vehicle"}));
    QCOMPARE(types(CategoryPresets::byGroup(QStringLiteral("finance"))),
             QStringList({"bankAccount", "cryptoWallet", "investmentFund"}));
    QCOMPARE(types(CategoryPresets::byGroup(QStringLiteral("network"))),
             QStringList({"emailAccount", "database", "server", "webHosting", "softwareLicense", "wifiPassword"}));
    // The static table has no "templates" group, and group names match case-sensitively, so
    // "Basic" finds nothing.
    QVERIFY(CategoryPresets::byGroup(QStringLiteral("templates")).isEmpty());
    QVERIFY(CategoryPresets::byGroup(QStringLiteral("Basic")).isEmpty());
}

void CategoryPresetsTest::tableDetails()
{
    // Collecting icon names and name keys into sets means a set size of 16 proves that no two
    // entries share an icon or a name key.
    QSet<QString> glyphs;
    QSet<QString> nameKeys;
    for (const CategoryPreset &preset : CategoryPresets::all()) {
        // Each name key is the type with a "category_" prefix; for example, "creditCard" gives
        // "category_creditCard".
        QCOMPARE(preset.nameKey, QStringLiteral("category_") + preset.categoryType);
        glyphs.insert(preset.icon.name);
        nameKeys.insert(preset.nameKey);
        for (const CustomFieldTemplate &field : preset.fields) {
            QVERIFY(field.labelKey.startsWith(QLatin1String("field_")));
            // Only the port is a number; dates are plain text.
            QCOMPARE(field.type == FieldType::number, field.key == QLatin1String("port"));
        }
    }
    QCOMPARE(CategoryPresets::all().size(), 16);
    QCOMPARE(glyphs.size(), 16);
    QCOMPARE(nameKeys.size(), 16);

    const CategoryPreset server = CategoryPresets::byId(QStringLiteral("server"));
    const CategoryPreset database = CategoryPresets::byId(QStringLiteral("database"));
    // Both presets use the field key "host" but different label keys, so labels belong to each
    // preset, not to the field key.
    QCOMPARE(server.fields.at(0), (CustomFieldTemplate{"host", "field_serverAddress", FieldType::text}));
    QCOMPARE(database.fields.at(0), (CustomFieldTemplate{"host", "field_host", FieldType::text}));
    QCOMPARE(CategoryPresets::byId(QStringLiteral("emailAccount")).fields.at(0),
             (CustomFieldTemplate{"email", "field_emailAddress", FieldType::text}));
    QCOMPARE(CategoryPresets::byId(QStringLiteral("secureNote")).fields,
             QList<CustomFieldTemplate>({{"note", "field_note", FieldType::multiline}}));
    QCOMPARE(CategoryPresets::byId(QStringLiteral("cryptoWallet")).fields.at(3).type, FieldType::obscured);
    // Passport and investment fund icons flip in right-to-left layouts; the vehicle icon does not.
    QVERIFY(CategoryPresets::byId(QStringLiteral("passport")).icon.mirrorInRtl);
    QVERIFY(CategoryPresets::byId(QStringLiteral("investmentFund")).icon.mirrorInRtl);
    QVERIFY(!CategoryPresets::byId(QStringLiteral("vehicle")).icon.mirrorInRtl);
    QCOMPARE(CategoryPresets::byId(QStringLiteral("wifiPassword")).color, 0xFFCDDC39u);
}

void CategoryPresetsTest::legacyTypes()
{
    // Of the types checked, only "credential", "creditCard" and "identity" are legacy. The match
    // is exact, so "Identity" and template ids are not legacy.
    QVERIFY(CategoryPresets::isLegacy(QStringLiteral("credential")));
    QVERIFY(CategoryPresets::isLegacy(QStringLiteral("creditCard")));
    QVERIFY(CategoryPresets::isLegacy(QStringLiteral("identity")));
    QVERIFY(!CategoryPresets::isLegacy(QStringLiteral("secureNote")));
    QVERIFY(!CategoryPresets::isLegacy(QStringLiteral("Identity")));
    QVERIFY(!CategoryPresets::isLegacy(QStringLiteral("template_github")));
}

QTEST_GUILESS_MAIN(CategoryPresetsTest)
#include "tst_category_presets.moc"
