/*
 * Tests TemplateRepository loading from catalogue files, its process-wide cache, presets that
 * CategoryPresets::byId builds from templates, and the TemplateCategoryStyle mappings. Catalogue
 * files are written into a temporary directory, and initTestCase copies the small test catalogue
 * there as the good path. Failed loads must leave the cache empty. After the first good load,
 * later repositories get the same lists back even when their path is missing. The preset and style
 * slots then depend on templates from that first load.
 */
#include "models/CategoryPresets.h"
#include "models/TemplateCategoryStyle.h"
#include "models/TemplateRepository.h"

#include "support/TaskRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The catalogue cache is process-wide, so the cases run in this order: before any load,
// failed loads, the first good load, then what depends on it.
class TemplateCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingBeforeTheFirstLoad();
    void failedLoadsCacheNothing_data();
    void failedLoadsCacheNothing();
    void firstLoadReadsEveryTemplate();
    void laterLoadsReuseTheCache();
    void presetsFromTemplates_data();
    void presetsFromTemplates();
    void templateFieldKinds();
    void categoryStyles_data();
    void categoryStyles();

private:
    // Each call writes a new numbered file (catalogue1.json, catalogue2.json, ...), so no row
    // overwrites a file another case still uses. A failed write stops the whole run because later
    // slots need the file.
    QString writeCatalogue(const QByteArray &text);
    // All catalogue files live here, and m_files counts them to give each one its number.
    QTemporaryDir m_dir;
    int m_files = 0;
    // Path of the copied good catalogue; laterLoadsReuseTheCache deletes this file.
    QString m_goodPath;
};

QString TemplateCatalogueTest::writeCatalogue(const QByteArray &text)
{
    const QString path = m_dir.filePath(QStringLiteral("catalogue%1.json").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("could not write a test catalogue");
    return path;
}

void TemplateCatalogueTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The good catalogue is copied rather than read in place, so deleting it later leaves the test
    // data untouched.
    QFile source(QStringLiteral(DRENNVALE_TEST_DATA_DIR "/templates/small_catalogue.json"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    m_goodPath = writeCatalogue(source.readAll());
}

void TemplateCatalogueTest::nothingBeforeTheFirstLoad()
{
    // Before any load the lookup is empty, a template preset falls back to the basic group, and
    // the brand colour falls back to the development category's colour from the style table.
    QCOMPARE(TemplateRepository::getTemplateByIdSync(QStringLiteral("github")), std::nullopt);
    QCOMPARE(CategoryPresets::byId(QStringLiteral("template_github")).group, QStringLiteral("basic"));
    QCOMPARE(TemplateCategoryStyle::brandColorForTemplate(QStringLiteral("github"), QStringLiteral("development")),
             0xFF673AB7u);
}

void TemplateCatalogueTest::failedLoadsCacheNothing_data()
{
    // Each row states which of loadTemplates and loadCategories must throw. A missing, non-JSON or
    // non-object file fails both; a missing or malformed section fails only its own loader.
    QTest::addColumn<QByteArray>("text"); // empty: the file is missing
    QTest::addColumn<bool>("templatesFail");
    QTest::addColumn<bool>("categoriesFail");
    QTest::newRow("missing file") << QByteArray() << true << true;
    QTest::newRow("not JSON") << QByteArray("{\"templates\": [") << true << true;
    QTest::newRow("not an object") << QByteArray("[]") << true << true;
    QTest::newRow("no templates") << QByteArray(R"({"categories":[]})") << true << false;
    QTest::newRow("no categories") << QByteArray(R"({"templates":[]})") << false << true;
    QTest::newRow("templates not a list") << QByteArray(R"({"templates":{},"categories":[]})") << true << false;
    // The second template lacks "fields". Because of it the whole template load fails, so the
    // valid "ok" template is not cached either.
    QTest::newRow("one bad template fails them all")
        << QByteArray(R"({"templates":[{"id":"ok","categoryId":"x","name":"Ok","icon":"ok.svg","fields":[]},)"
                      R"({"id":"bad","categoryId":"x","name":"Bad","icon":"bad.svg"}],"categories":[]})")
        << true << false;
    QTest::newRow("bad category") << QByteArray(R"({"templates":[],"categories":[{"id":"x"}]})") << false << true;
}

void TemplateCatalogueTest::failedLoadsCacheNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, templatesFail);
    QFETCH(bool, categoriesFail);
    // Empty text means a path that is never written, so the file is missing.
    const QString path = text.isEmpty() ? m_dir.filePath(QStringLiteral("absent.json")) : writeCatalogue(text);
    if (templatesFail) {
        TemplateRepository repository(path);
        QVERIFY_THROWS_EXCEPTION(std::exception, TaskRunner::run(repository.loadTemplates()));
    }
    if (categoriesFail) {
        TemplateRepository repository(path);
        QVERIFY_THROWS_EXCEPTION(std::exception, TaskRunner::run(repository.loadCategories()));
    }
    // After every failed load, no template id is cached, not even "ok" from a partly valid file.
    QCOMPARE(TemplateRepository::getTemplateByIdSync(QStringLiteral("ok")), std::nullopt);
    QCOMPARE(TemplateRepository::getTemplateByIdSync(QStringLiteral("github")), std::nullopt);
}

void TemplateCatalogueTest::firstLoadReadsEveryTemplate()
{
    // The first good load fills the cache for every later case. Five list entries include two with
    // the id "arcade".
    TemplateRepository repository(m_goodPath);
    const auto templates = TaskRunner::run(repository.loadTemplates());
    QCOMPARE(templates->size(), 5);
    QStringList names;
    for (const PasswordTemplate &entry : *templates)
        names.append(entry.name);
    // File order, duplicates kept in the list.
    QCOMPARE(names, QStringList({"GitHub", "Wi-Fi Box", "Arcade", "Odd Shop", "Arcade Plus"}));
    // The later of two equal ids wins the look-up.
    QCOMPARE(TemplateRepository::getTemplateByIdSync(QStringLiteral("arcade"))->name, QStringLiteral("Arcade Plus"));
    QCOMPARE(TemplateRepository::getTemplateByIdSync(QStringLiteral("github"))->urls,
             QStringList({"https://github.com"}));
    // wifi_box has no usable logo file, so logoFileName returns no value.
    QCOMPARE(TemplateRepository::getTemplateByIdSync(QStringLiteral("wifi_box"))->logoFileName(), std::nullopt);

    const auto categories = TaskRunner::run(repository.loadCategories());
    QCOMPARE(categories->size(), 3);
    // The third category's icon does not resolve to a known icon, while the first resolves to
    // "code".
    QCOMPARE(categories->at(2).iconData(), std::nullopt);
    QCOMPARE(categories->at(0).iconData()->name, QStringLiteral("code"));
}

void TemplateCatalogueTest::laterLoadsReuseTheCache()
{
    TemplateRepository first(m_goodPath);
    const auto templates = TaskRunner::run(first.loadTemplates());
    const auto categories = TaskRunner::run(first.loadCategories());
    // Deleting the good file and pointing a second repository at a missing path shows that the
    // cached lists are returned without reading any file. The returned pointers are identical.
    QVERIFY(QFile::remove(m_goodPath));
    // Another instance, another path, the asset gone: the same list objects come back.
    TemplateRepository second(m_dir.filePath(QStringLiteral("absent.json")));
    QCOMPARE(TaskRunner::run(second.loadTemplates()).get(), templates.get());
    QCOMPARE(TaskRunner::run(second.loadCategories()).get(), categories.get());
    // ensureLoaded on a filled cache leaves the entries from the small catalogue in place.
    TaskRunner::run(TemplateRepository::ensureLoaded());
    QVERIFY(TemplateRepository::getTemplateByIdSync(QStringLiteral("github")));
}

void TemplateCatalogueTest::presetsFromTemplates_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("nameKey");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("group");
    // The template's own brand colour overrides its category colour.
    QTest::newRow("brand colour") << "template_github"
                                  << "category_development"
                                  << "code" << 0xFF181717u << "templates";
    // The "network" category has no style of its own, so it takes the "other" name key, icon and
    // colour.
    QTest::newRow("network falls to other") << "template_wifi_box"
                                            << "category_other"
                                            << "folder" << 0xFF607D8Bu << "templates";
    // An unreadable template colour falls back to the category colour.
    QTest::newRow("unreadable colour, category colour") << "template_arcade"
                                                        << "category_gaming"
                                                        << "sports_esports" << 0xFFFF5722u << "templates";
    // An unknown category takes the "other" styling, and an eight-digit colour is used with all
    // eight digits.
    QTest::newRow("unknown category, eight-digit colour") << "template_odd_shop"
                                                          << "category_other"
                                                          << "folder" << 0x80FF0000u << "templates";
    // Unknown ids, an empty id and a wrongly cased prefix all fall back to the basic preset, with
    // the unchanged type string.
    QTest::newRow("unknown template") << "template_nothing"
                                      << "category_other"
                                      << "lock" << 0xFF9E9E9Eu << "basic";
    QTest::newRow("empty id") << "template_"
                              << "category_other"
                              << "lock" << 0xFF9E9E9Eu << "basic";
    QTest::newRow("prefix is case-sensitive") << "Template_github"
                                              << "category_other"
                                              << "lock" << 0xFF9E9E9Eu << "basic";
}

void TemplateCatalogueTest::presetsFromTemplates()
{
    QFETCH(QString, type);
    QFETCH(QString, nameKey);
    QFETCH(QString, icon);
    QFETCH(quint32, color);
    QFETCH(QString, group);
    const CategoryPreset preset = CategoryPresets::byId(type);
    QCOMPARE(preset.categoryType, type);
    QCOMPARE(preset.nameKey, nameKey);
    QCOMPARE(preset.icon.name, icon);
    QCOMPARE(preset.color, color);
    QCOMPARE(preset.group, group);
}

void TemplateCatalogueTest::templateFieldKinds()
{
    const CategoryPreset preset = CategoryPresets::byId(QStringLiteral("template_github"));
    // Each preset field uses the template field's label key as both its key and its label. The
    // kind comes from the template's type and its secure flag.
    const QList<CustomFieldTemplate> expected{
        {"field_username", "field_username", FieldType::text},
        {"field_password", "field_password", FieldType::obscured},           // type password, isSecure absent
        {"field_recovery_code", "field_recovery_code", FieldType::obscured}, // multiline but secure
        {"field_pin", "field_pin", FieldType::number},
        {"field_notes", "field_notes", FieldType::multiline},
        {"field_url", "field_url", FieldType::text}, // any other type text
    };
    QCOMPARE(preset.fields, expected);
    // The loaded template "arcade" yields a preset with no fields.
    QVERIFY(CategoryPresets::byId(QStringLiteral("template_arcade")).fields.isEmpty());
}

void TemplateCatalogueTest::categoryStyles_data()
{
    QTest::addColumn<QString>("categoryId");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("nameKey");
    // Styles are matched case-sensitively. "network", "other" and any unlisted id such as "Social"
    // share the same colour, the "folder" icon and "category_other".
    QTest::newRow("social") << "social" << 0xFF2196F3u << "people" << QStringLiteral("category_social");
    QTest::newRow("ecommerce") << "ecommerce" << 0xFFFF9800u << "shopping_cart" << QStringLiteral("category_ecommerce");
    QTest::newRow("finance") << "finance" << 0xFF4CAF50u << "account_balance" << QStringLiteral("category_finance");
    QTest::newRow("productivity") << "productivity" << 0xFF3F51B5u << "work" << QStringLiteral("category_productivity");
    QTest::newRow("development") << "development" << 0xFF673AB7u << "code" << QStringLiteral("category_development");
    QTest::newRow("gaming") << "gaming" << 0xFFFF5722u << "sports_esports" << QStringLiteral("category_gaming");
    QTest::newRow("entertainment") << "entertainment" << 0xFFF44336u << "movie"
                                   << QStringLiteral("category_entertainment");
    QTest::newRow("travel") << "travel" << 0xFF00BCD4u << "flight" << QStringLiteral("category_travel");
    QTest::newRow("education") << "education" << 0xFF009688u << "school" << QStringLiteral("category_education");
    QTest::newRow("network") << "network" << 0xFF607D8Bu << "folder" << QStringLiteral("category_other");
    QTest::newRow("other") << "other" << 0xFF607D8Bu << "folder" << QStringLiteral("category_other");
    QTest::newRow("capitalised") << "Social" << 0xFF607D8Bu << "folder" << QStringLiteral("category_other");
}

void TemplateCatalogueTest::categoryStyles()
{
    QFETCH(QString, categoryId);
    QFETCH(quint32, color);
    QFETCH(QString, icon);
    QCOMPARE(TemplateCategoryStyle::colorForTemplateCategory(categoryId), color);
    QCOMPARE(TemplateCategoryStyle::iconForTemplateCategory(categoryId).name, icon);
    QFETCH(QString, nameKey);
    QCOMPARE(TemplateCategoryStyle::nameKeyForTemplateCategory(categoryId), nameKey);
}

QTEST_GUILESS_MAIN(TemplateCatalogueTest)
#include "tst_template_catalogue.moc"
