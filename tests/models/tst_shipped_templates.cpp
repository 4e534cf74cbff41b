/*
 * Loads the catalogue built into the application through TemplateRepository and checks that it is
 * consistent. TaskRunner::run waits for each asynchronous load and returns its shared result. Each
 * category icon must resolve and use a "category_" name key. Each template needs a unique id, a
 * known category, a logo file, at least one field with "field_" label keys, and a matching entry
 * in the synchronous id lookup.
 */
#include "models/TemplateRepository.h"

#include "support/TaskRunner.h"

#include <QSet>
#include <QTest>

// The catalogue that ships inside the application loads and is consistent.
class ShippedTemplatesTest : public QObject {
    Q_OBJECT

private slots:
    void loadsFromTheResource();
};

void ShippedTemplatesTest::loadsFromTheResource()
{
    // ensureLoaded fills the process-wide cache that getTemplateByIdSync reads, and it must finish
    // before the lookups below.
    TaskRunner::run(TemplateRepository::ensureLoaded());
    TemplateRepository repository;
    const auto templates = TaskRunner::run(repository.loadTemplates());
    const auto categories = TaskRunner::run(repository.loadCategories());
    QVERIFY(!templates->isEmpty());
    QSet<QString> categoryIds;
    for (const TemplateCategory &category : *categories) {
        categoryIds.insert(category.id);
        QVERIFY2(category.iconData(), qPrintable(category.icon));
        QVERIFY(category.nameKey.startsWith(QLatin1String("category_")));
    }
    QSet<QString> ids;
    for (const PasswordTemplate &entry : *templates) {
        // The duplicate check runs before the insert, so a repeated id fails here with that id in
        // the message.
        QVERIFY2(!ids.contains(entry.id), qPrintable(entry.id));
        ids.insert(entry.id);
        QVERIFY2(categoryIds.contains(entry.categoryId), qPrintable(entry.id));
        QVERIFY2(entry.logoFileName(), qPrintable(entry.id));
        QVERIFY(!entry.fields.isEmpty());
        for (const TemplateField &field : entry.fields)
            QVERIFY(field.labelKey.startsWith(QLatin1String("field_")));
        // Any id that misses the cache makes the returned optional empty, and the test fails at
        // this dereference.
        QCOMPARE(TemplateRepository::getTemplateByIdSync(entry.id)->name, entry.name);
    }
}

QTEST_GUILESS_MAIN(ShippedTemplatesTest)
#include "tst_shipped_templates.moc"
