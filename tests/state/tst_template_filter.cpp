/*
 * The filter rule is checked as a pure function: TemplateFilter::apply over the fixed six-entry
 * kCatalogue, with a table of category and query pairs and the ids expected in catalogue order.
 * TemplateCatalogueProviders is then checked end to end. It reads a TemplateRepository file when
 * load is called and exposes the whole list, the categories and the filtered list as values that
 * are loading, hold an error or hold data. filteredTemplates applies the selected category and
 * search query to the loaded list.
 */
#include "models/TemplateFilter.h"
#include "state/TemplateCatalogueProviders.h"

#include "support/TaskRunner.h"

#include <QSignalSpy>
#include <QTest>

class TemplateFilterTest : public QObject {
    Q_OBJECT

private slots:
    void filterRule_data();
    void filterRule();
    void providersReportAFailedLoad(); // before the good load: a failed load caches nothing
    void providersFilterTheLoadedList();
};

namespace {
// Builds one catalogue entry. The name is read as UTF-8 so a non-ASCII name survives, and every
// entry gets the same icon.
PasswordTemplate entry(const char *id, const char *categoryId, const char *name)
{
    PasswordTemplate t;
    t.id = QString::fromLatin1(id);
    t.categoryId = QString::fromLatin1(categoryId);
    t.name = QString::fromUtf8(name);
    t.icon = QStringLiteral("x.svg");
    return t;
}

const QList<PasswordTemplate> kCatalogue{
    entry("github", "development", "GitHub"),
    entry("google_drive", "productivity", "Google Drive"),
    entry("steam", "gaming", "Steam"),
    entry("epic_games", "gaming", "Epic Games Store"),
    entry("aws_console", "development", "AWS Konsol"),
    entry("turk_telekom", "network", "Türk Telekom"),
};

// Reduces a result to its ids in order, so a comparison checks both which entries matched and
// their order.
QStringList ids(const QList<PasswordTemplate> &templates)
{
    QStringList out;
    for (const PasswordTemplate &t : templates)
        out.append(t.id);
    return out;
}
} // namespace

void TemplateFilterTest::filterRule_data()
{
    QTest::addColumn<QString>("category"); // empty: none selected
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("everything") << ""
                                << "" << ids(kCatalogue);
    // Blanks alone count as an empty query and keep everything. Category matching is
    // case-sensitive, while names match in any case after trimming.
    QTest::newRow("blank query is empty") << ""
                                          << "   " << ids(kCatalogue);
    QTest::newRow("one category in catalogue order") << "gaming"
                                                     << "" << QStringList({"steam", "epic_games"});
    QTest::newRow("category is exact") << "Gaming"
                                       << "" << QStringList();
    QTest::newRow("name, any case, blanks around") << ""
                                                   << "  GOOGLE " << QStringList({"google_drive"});
    // A query also matches through the id, not only the name: the id may be spelled with a blank
    // for its underscore, or be contained in a longer query.
    QTest::newRow("two words join an id") << ""
                                          << "epic games" << QStringList({"epic_games"});
    QTest::newRow("query holds the whole id") << ""
                                              << "my github account" << QStringList({"github"});
    QTest::newRow("query holds an id with blanks removed") << ""
                                                           << "aws console" << QStringList({"aws_console"});
    QTest::newRow("non-ASCII name") << ""
                                    << "türk" << QStringList({"turk_telekom"});
    // Category and query both apply, so git is looked for only within development.
    QTest::newRow("category and query") << "development"
                                        << "git" << QStringList({"github"});
    QTest::newRow("no match") << ""
                              << "zzz" << QStringList();
}

void TemplateFilterTest::filterRule()
{
    QFETCH(QString, category);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const std::optional<QString> selected = category.isEmpty() ? std::nullopt : std::optional<QString>(category);
    QCOMPARE(ids(TemplateFilter::apply(kCatalogue, selected, query)), expected);
}

void TemplateFilterTest::providersReportAFailedLoad()
{
    TemplateCatalogueProviders providers(TemplateRepository(QStringLiteral("/nonexistent/catalogue.json")));
    // Before load is called, the filtered value reports loading rather than empty data.
    QVERIFY(providers.filteredTemplates().isLoading());
    providers.load();
    // A missing file makes both the list and the categories fail, and the filtered value then
    // carries the same error and text as the full list.
    QTRY_VERIFY(providers.allTemplates().hasError() && providers.templateCategories().hasError());
    const auto filtered = providers.filteredTemplates();
    QVERIFY(filtered.hasError());
    QCOMPARE(filtered.errorText, providers.allTemplates().errorText);
    QVERIFY(filtered.error == providers.allTemplates().error);
}

void TemplateFilterTest::providersFilterTheLoadedList()
{
    TemplateCatalogueProviders providers(
        TemplateRepository(QStringLiteral(DRENNVALE_TEST_DATA_DIR "/templates/small_catalogue.json")));
    QSignalSpy changes(&providers, &TemplateCatalogueProviders::changed);
    providers.load();
    // The test file holds five templates, and all of them show while neither a category nor a
    // query is set.
    QTRY_VERIFY(providers.allTemplates().hasData() && providers.templateCategories().hasData());
    QCOMPARE(providers.filteredTemplates().value.size(), 5);

    // The category narrows the list to the gaming entries, and the query plus, applied on top,
    // leaves one entry whose name is checked.
    providers.setSelectedTemplateCategory(QStringLiteral("gaming"));
    QCOMPARE(ids(providers.filteredTemplates().value), QStringList({"arcade", "arcade"}));
    providers.setTemplateSearchQuery(QStringLiteral("plus"));
    QCOMPARE(providers.filteredTemplates().value.size(), 1);
    QCOMPARE(providers.filteredTemplates().value.first().name, QStringLiteral("Arcade Plus"));
    const int before = changes.count();
    // resetSelection clears the category and the query with a single changed signal and brings
    // back all five entries.
    providers.resetSelection();
    QCOMPARE(changes.count(), before + 1);
    QCOMPARE(providers.selectedTemplateCategory(), std::nullopt);
    QCOMPARE(providers.templateSearchQuery(), QString());
    QCOMPARE(providers.filteredTemplates().value.size(), 5);
}

QTEST_GUILESS_MAIN(TemplateFilterTest)
#include "tst_template_filter.moc"
