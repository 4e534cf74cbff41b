#include "features/templates/TemplatePickerSheet.h"
#include "features/vault/VaultScreenModel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "models/TemplateRepository.h"
#include "state/TemplateCatalogueProviders.h"
#include "state/TextStateHolder.h"
#include "support/MemoryVaultItemSource.h"
#include "support/TaskRunner.h"

#include <QLabel>
#include <QTest>
#include <QWidget>
#include <algorithm>

// Takes the shipped catalogue out of the resource system, as a build without it or a damaged
// resource would: the first load registers it, and it is unregistered again at once.
static void removeShippedCatalogue()
{
    try {
        TaskRunner::run(TemplateRepository(QStringLiteral("/nonexistent/templates.json")).loadTemplates());
    } catch (const std::exception &) {
        // Expected: that path does not exist; the load only registered the resource.
    }
    Q_CLEANUP_RESOURCE(templates);
}

// The vault list and the template picker when the template catalogue cannot be read: the
// vault still opens, and items can still be added by hand. Kept apart from the other vault
// tests because the catalogue, once read, stays loaded for the whole run.
class VaultWithoutCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theListLoadsWithoutLogos();
    void pickerOffersManualEntry();
};

void VaultWithoutCatalogueTest::initTestCase()
{
    removeShippedCatalogue();
    bool failed = false;
    try {
        TaskRunner::run(TemplateRepository().loadTemplates());
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY2(failed, "the shipped catalogue must be unreadable in this test");
}

void VaultWithoutCatalogueTest::theListLoadsWithoutLogos()
{
    MemoryVaultItemSource source;
    // A template item and a title that would match a catalogue template by name.
    source.add("1", "GitHub", "Work", "template_github", "ann", "first secret");
    source.add("2", "bank", "Finance", "bank_account");
    source.add("3", "Alpha");
    TextStateHolder filter(QStringLiteral("All Items")), sort(QStringLiteral("title_asc"));
    VaultScreenModel model(source, filter, sort);
    TaskRunner::run(model.load());
    QCOMPARE(model.body(), VaultScreenModel::Body::list);
    QVERIFY(!model.loadFailed());
    QCOMPARE(model.visibleRows().size(), 3);
    // No logo to show: every card falls back to its initial letter or its preset icon.
    for (const VaultListEntry &entry : model.entries())
        QVERIFY2(entry.templateId.isEmpty(), qPrintable(entry.item.title));
    QCOMPARE(model.entries()[0].item.title, QStringLiteral("Alpha"));
}

void VaultWithoutCatalogueTest::pickerOffersManualEntry()
{
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    window.resize(600, 700);
    window.show();
    TemplateCatalogueProviders catalogue;
    TemplatePickerSheet sheet(catalogue, 600, &window);
    std::optional<TemplatePickerResult> chosen;
    connect(&sheet, &TemplatePickerSheet::chosen, &sheet, [&chosen](const TemplatePickerResult &r) { chosen = r; });
    catalogue.load();
    QTRY_VERIFY(catalogue.allTemplates().hasError());
    QTRY_COMPARE(sheet.rowTitles().size(), 1);
    const AppLocalizations &l = *AppLocalizations::of(&window);
    QCOMPARE(sheet.rowTitles().first(), l.manualEntry());
    // Beside the manual row the sheet says why there are no templates, and offers no chips.
    const QString errorLine = l.error() + QStringLiteral(": ") + catalogue.allTemplates().errorText;
    const auto showsErrorLine = [&] {
        const QList<QLabel *> labels = sheet.findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel *label) {
            return label->isVisibleTo(&sheet) && label->text() == errorLine;
        });
    };
    QTRY_VERIFY(showsErrorLine());
    QVERIFY(!sheet.chip(QStringLiteral("social")));
    sheet.chooseRow(0);
    QVERIFY(chosen.has_value());
    QVERIFY(!chosen->templateEntry.has_value());
}

QTEST_MAIN(VaultWithoutCatalogueTest)
#include "tst_vault_without_catalogue.moc"
