#include "features/templates/TemplatePickerSheet.h"
#include "l10n/LocalizationScope.h"
#include "state/TemplateCatalogueProviders.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

// The template picker's category chips pressed with a real mouse button: a click narrows the
// rows and redraws the chips, the clicked one among them, while it still handles its release.
class TemplatePickerMouseTest : public QObject {
    Q_OBJECT

private slots:
    void chipOutlivesItsOwnClick_data();
    void chipOutlivesItsOwnClick();
};

void TemplatePickerMouseTest::chipOutlivesItsOwnClick_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("selectedAfter");

    QTest::newRow("chosen") << 1 << true;
    QTest::newRow("chosen and let go") << 2 << false;
}

void TemplatePickerMouseTest::chipOutlivesItsOwnClick()
{
    QFETCH(int, clicks);
    QFETCH(bool, selectedAfter);
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    window.resize(600, 700);
    TemplateCatalogueProviders catalogue;
    TemplatePickerSheet sheet(catalogue, 600, &window);
    sheet.resize(600, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    catalogue.load();
    QTRY_VERIFY(catalogue.templateCategories().hasData());
    QVERIFY(catalogue.templateCategories().value && !catalogue.templateCategories().value->isEmpty());
    const QString category = catalogue.templateCategories().value->first().id;
    const int allRows = sheet.rowTitles().size();

    for (int i = 0; i < clicks; ++i) {
        QPointer<QWidget> chip = sheet.chip(category);
        QVERIFY(chip);
        QTRY_VERIFY(chip->isVisible());
        bool clickReturned = false;
        bool freedUnderClick = false;
        connect(chip, &QObject::destroyed, this, [&] { freedUnderClick = !clickReturned; });
        QTest::mousePress(chip, Qt::LeftButton);
        QTest::mouseRelease(chip, Qt::LeftButton);
        clickReturned = true;
        QVERIFY2(!freedUnderClick, "the chip was deleted while it handled its own button release");
        // The old chips go once the click is over; the new ones show the choice.
        QTRY_VERIFY(!chip);
        QVERIFY(sheet.chip(category));
    }
    QCOMPARE(catalogue.selectedTemplateCategory().has_value(), selectedAfter);
    if (selectedAfter)
        QVERIFY(sheet.rowTitles().size() < allRows);
    else
        QCOMPARE(sheet.rowTitles().size(), allRows);
}

QTEST_MAIN(TemplatePickerMouseTest)
#include "tst_template_picker_mouse.moc"
