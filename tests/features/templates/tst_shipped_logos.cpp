/*
 * Checks the shipped logo set and how template badges are styled from it. The first case renders
 * each file named by KnownLogoFiles onto a transparent canvas and counts the covered pixels. The
 * second loads every template through TemplateRepository and ties each template's icon back to
 * that same list. The data-driven badgeStyle cases feed an asset, a colour and a theme to
 * TemplateLogoStyle::of and compare each resulting colour as an ARGB word. Resources are
 * registered in initTestCase, before any case looks up a path.
 */
#include "features/templates/KnownLogoFiles.h"
#include "features/templates/TemplateLogo.h"
#include "features/templates/TemplateLogoStyle.h"
#include "l10n/LabelLookups.h"
#include "models/TemplateRepository.h"
#include "support/TaskRunner.h"
#include "ui/AppResources.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

// Every shipped logo file exists, loads and draws something; every template names one.
class ShippedLogosTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppResources::ensureRegistered(); }
    void everyLogoLoadsAndRenders();
    void everyTemplateUsesAShippedLogoAndKnownKeys();
    void badgeStyle_data();
    void badgeStyle();
};

// Counts the pixels whose alpha is above zero, reading them one by one through pixel(). On a
// canvas filled with transparent, only what the logo drew is counted.
static int paintedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

void ShippedLogosTest::everyLogoLoadsAndRenders()
{
    const QStringList &names = KnownLogoFiles::names();
    // The fixed counts here and at the end pin down the set: 128 files, 118 of them SVG, so 10
    // raster files take the other branch.
    QCOMPARE(names.size(), 128);
    int svg = 0;
    for (const QString &name : names) {
        const QString path = KnownLogoFiles::resourcePath(name);
        QVERIFY2(QFile::exists(path), qPrintable(name));
        // The 48 by 48 canvas is used only for SVGs, which are rendered to fill it.
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        if (name.endsWith(QLatin1String(".svg"))) {
            ++svg;
            QSvgRenderer renderer(path);
            QVERIFY2(renderer.isValid(), qPrintable(name));
            QPainter painter(&image);
            renderer.render(&painter);
        } else {
            // A raster file replaces the canvas, so the pixel check below uses the file's own
            // size, not 48 by 48.
            image = QImage(path);
            QVERIFY2(!image.isNull(), qPrintable(name));
        }
        // More than a twentieth of the pixels must be covered. For the 48 by 48 SVG canvas that is
        // 2304 / 20 = 115 in integer division, so at least 116 pixels must be drawn.
        QVERIFY2(paintedPixels(image) > image.width() * image.height() / 20, qPrintable(name));
    }
    QCOMPARE(svg, 118);
}

void ShippedLogosTest::everyTemplateUsesAShippedLogoAndKnownKeys()
{
    TemplateRepository repository;
    const auto templates = TaskRunner::run(repository.loadTemplates());
    QVERIFY(templates->size() >= 120);
    QSet<QString> icons;
    for (const PasswordTemplate &entry : *templates) {
        // Each template's icon must be a shipped name. Because the set of icons collected here
        // must then be as large as the whole list, every shipped file is used by some template.
        QVERIFY2(KnownLogoFiles::contains(entry.icon), qPrintable(entry.id));
        icons.insert(entry.icon);
        QVERIFY2(entry.brandColor(), qPrintable(entry.id));
        for (const TemplateField &field : entry.fields)
            QVERIFY2(FieldLabelLookup::isFieldLabelKey(field.labelKey), qPrintable(entry.id + " " + field.labelKey));
    }
    // One template per logo file.
    QCOMPARE(icons.size(), KnownLogoFiles::names().size());
}

void ShippedLogosTest::badgeStyle_data()
{
    QTest::addColumn<QString>("asset");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<quint32>("badge");
    QTest::addColumn<quint32>("border"); // 0: none
    QTest::addColumn<quint32>("foreground");
    QTest::addColumn<int>("content");
    using C = TemplateLogoStyle::Content;
    // Colours are written as ARGB words and compared against QColor::rgba(). The content column
    // holds the enum as an int so that it fits in the table.
    QTest::newRow("dark theme, black, image: white badge")
        << "assets/logos/kraken.png" << 0xFF000000u << true << 0xFFFFFFFFu << 0x3DFFFFFFu << 0xFF1E1E1Eu << int(C::png);
    QTest::newRow("dark theme, black, picture: lightened")
        << "assets/logos/x.svg" << 0xFF000000u << true << 0xFF141414u << 0x3DFFFFFFu << 0xFFFFFFFFu << int(C::svg);
    QTest::newRow("light theme, white: thin dark border")
        << "assets/logos/x.svg" << 0xFFFFFFFFu << false << 0xFFFFFFFFu << 0x1F000000u << 0xFF1E1E1Eu << int(C::svg);
    QTest::newRow("unknown file: initial letter")
        << "assets/logos/router.svg" << 0xFF1877F2u << false << 0xFF1877F2u << 0u << 0xFFFFFFFFu << int(C::initial);
    QTest::newRow("path that steps out: initial letter")
        << "assets/logos/../x.svg" << 0xFF1877F2u << false << 0xFF1877F2u << 0u << 0xFFFFFFFFu << int(C::svg);
}

void ShippedLogosTest::badgeStyle()
{
    QFETCH(QString, asset);
    QFETCH(quint32, color);
    QFETCH(bool, dark);
    QFETCH(quint32, badge);
    QFETCH(quint32, border);
    QFETCH(quint32, foreground);
    QFETCH(int, content);
    const TemplateLogoStyle style = TemplateLogoStyle::of(asset, QColor::fromRgba(color), dark);
    QCOMPARE(style.badge.rgba(), badge);
    // An absent border is mapped to 0, which meets the 0 written in the rows that have no border.
    QCOMPARE(style.border ? style.border->rgba() : 0u, border);
    QCOMPARE(style.foreground.rgba(), foreground);
    QCOMPARE(int(style.content), content);
    // These two checks are the same for every row: blank text gives "?", and a leading blank is
    // skipped before the first letter is upper-cased.
    QCOMPARE(TemplateLogoStyle::initialOf(QStringLiteral("   ")), QStringLiteral("?"));
    QCOMPARE(TemplateLogoStyle::initialOf(QStringLiteral(" github")), QStringLiteral("G"));
}

QTEST_MAIN(ShippedLogosTest)
#include "tst_shipped_logos.moc"
