/*
 * Checks that every icon name the app uses draws a single glyph of the shipped icon font. It scans
 * the widget sources under app/ui and app/features for lower-case string literals on lines that
 * hand an icon to something that draws it, and asks MaterialIcon::hasGlyph about each one.
 * Data-driven cases take the name and code point pairs kept in category presets, template category
 * styles and the default template catalogue, and check that shaping the name as a ligature gives
 * the same glyph as mapping the code point. A last group checks that MirroredIcon swaps left and
 * right pairs for right-to-left layouts and leaves undirected glyphs alone.
 */
#include "models/CategoryPresets.h"
#include "models/TemplateCategory.h"
#include "models/TemplateCategoryStyle.h"
#include "ui/AppFonts.h"
#include "ui/MaterialIcon.h"
#include "ui/MirroredIcon.h"

#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QMap>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <nlohmann/json.hpp>

namespace {

// Root of the source tree, from the DRENNVALE_SOURCE_DIR macro; the scan strips this prefix plus
// one separator character from each found path to build the location shown in failure messages.
const QString kSourceDir = QStringLiteral(DRENNVALE_SOURCE_DIR);

// Icon names written in the widget code: the lower-case literals on a line that hands an icon
// to something that draws it. Where each name was found, for the failure message.
QMap<QString, QString> iconNamesInSources()
{
    // A line is scanned only if it matches one of these calls or words; the word boundaries on
    // icon mean that a longer identifier such as iconName does not match through that branch, and
    // icons\[ matches indexing into an icons array.
    static const QRegularExpression sink(QStringLiteral(
        R"((MaterialIcon::\w+|setIconName|barButton|PasswordFieldBox|SettingsRow|DrennToast::show|iconLabel|\bicon\b|setIcon|icons\[))"));
    // Captures a double-quoted literal that starts with a lower-case letter and holds only
    // lower-case letters, digits and underscores, so "more_vert" yields more_vert while "Copy" or
    // "a-b" are skipped; every such literal on a matching line is taken, not only the icon
    // argument.
    static const QRegularExpression literal(QStringLiteral(R"lit("([a-z][a-z0-9_]*)")lit"));
    // Keyed by name, so a name used in many places is kept once; insert replaces the value, so the
    // last location found is the one reported.
    QMap<QString, QString> names;
    for (const QString &folder : {QStringLiteral("/app/ui"), QStringLiteral("/app/features")}) {
        QDirIterator files(kSourceDir + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            // A file that cannot be opened is skipped without failing the test.
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            int lineNumber = 0;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                ++lineNumber;
                // A line whose trimmed text starts with // is skipped, so names in line comments
                // are not required to exist in the font.
                if (line.trimmed().startsWith(QLatin1String("//")) || !sink.match(line).hasMatch())
                    continue;
                for (auto it = literal.globalMatch(line); it.hasNext();)
                    names.insert(it.next().captured(1),
                                 path.mid(kSourceDir.size() + 1) + QLatin1Char(':') + QString::number(lineNumber));
            }
        }
    }
    return names;
}

// The glyph a code point draws in the icon font.
quint32 glyphOfCodePoint(char32_t codePoint)
{
    // Maps the single code point through the font's character map at pixel size 24; anything other
    // than exactly one glyph index gives 0.
    const QList<quint32> glyphs = AppFonts::iconRawFont(24).glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
    return glyphs.size() == 1 ? glyphs.constFirst() : 0;
}

quint32 glyphOfName(const QString &name)
{
    // The name's glyph comes from shaping (a ligature), not from the character map.
    QTextLayout layout(name);
    // Shaping with the raw icon font lets the name's letters merge into one ligature glyph; the
    // single line gets no width limit, so the whole name stays on it.
    layout.setRawFont(AppFonts::iconRawFont(24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Only one run holding one glyph counts as the name's glyph; a name that the font draws letter
    // by letter gives several glyphs and so 0.
    return runs.size() == 1 && runs.constFirst().glyphIndexes().size() == 1
               ? runs.constFirst().glyphIndexes().constFirst()
               : 0;
}

} // namespace

// Every icon the screens ask for by name is a glyph of the shipped icon font: a name it does not
// know draws nothing, or a glyph with letters beside it.
class IconNamesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void unknownNamesHaveNoGlyph_data();
    void unknownNamesHaveNoGlyph();
    void namesInTheWidgetCodeHaveGlyphs();
    void glyphTablesMatchTheFont_data();
    void glyphTablesMatchTheFont();
    void directionalGlyphsFollowTheReadingDirection_data();
    void directionalGlyphsFollowTheReadingDirection();
};

// Runs once before every other test; without a loadable font every glyph check would fail for the
// same reason, so the run stops here with a clear message.
void IconNamesTest::initTestCase()
{
    QVERIFY2(AppFonts::iconRawFont(24).isValid(), "the icon font is not installed");
}

void IconNamesTest::unknownNamesHaveNoGlyph_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::newRow("shield") << "shield" << true;
    // A known name with a suffix must report no glyph: the whole name has to be a ligature, a
    // known prefix is not enough.
    QTest::newRow("a known name with a suffix") << "shield_outlined" << false;
    QTest::newRow("letters only") << "no_such_icon" << false;
    QTest::newRow("empty") << "" << false;
}

void IconNamesTest::unknownNamesHaveNoGlyph()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QCOMPARE(MaterialIcon::hasGlyph(name), known);
}

void IconNamesTest::namesInTheWidgetCodeHaveGlyphs()
{
    const QMap<QString, QString> names = iconNamesInSources();
    // The scan reads the real sources: a few names every build draws must be among them.
    for (const char *expected : {"search", "tune", "more_vert", "add"})
        QVERIFY2(names.contains(QLatin1String(expected)), expected);
    // Every missing name is collected with its file and line before failing, so one run reports
    // all of them at once.
    QStringList missing;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!MaterialIcon::hasGlyph(it.key()))
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no glyph for: ") + missing.join(QStringLiteral(", "))));
}

void IconNamesTest::glyphTablesMatchTheFont_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("codePoint");
    // Rows come from three sources: each category preset, the style of each template category id
    // listed below, and each category of the shipped default template catalogue.
    for (const CategoryPreset &preset : CategoryPresets::all())
        QTest::addRow("preset %s", qPrintable(preset.categoryType)) << preset.icon.name << uint(preset.icon.codePoint);
    for (const char *id : {"social", "ecommerce", "finance", "productivity", "development", "gaming", "entertainment",
                           "travel", "education", "other"}) {
        const MaterialGlyph glyph = TemplateCategoryStyle::iconForTemplateCategory(QString::fromLatin1(id));
        QTest::addRow("template category style %s", id) << glyph.name << uint(glyph.codePoint);
    }
    QFile catalogue(kSourceDir + QStringLiteral("/assets/data/default_templates.json"));
    QVERIFY(catalogue.open(QIODevice::ReadOnly));
    // nlohmann's at() throws when the catalogue has no categories key, which fails the data
    // function instead of producing no rows.
    const auto json = nlohmann::ordered_json::parse(catalogue.readAll().toStdString());
    for (const auto &entry : json.at("categories")) {
        const TemplateCategory category = TemplateCategory::fromJson(entry);
        const auto glyph = category.iconData();
        // A catalogue category whose icon string gives no glyph data fails here, with that icon
        // string as the message.
        QVERIFY2(glyph, qPrintable(category.icon));
        QTest::addRow("catalogue category %s", qPrintable(category.id)) << glyph->name << uint(glyph->codePoint);
    }
}

void IconNamesTest::glyphTablesMatchTheFont()
{
    QFETCH(QString, name);
    QFETCH(uint, codePoint);
    // Checked before the comparison, so a name without a ligature fails with its name instead of
    // as a mismatch between two glyph numbers.
    QVERIFY2(MaterialIcon::hasGlyph(name), qPrintable(name));
    // The code point kept beside the name draws the same glyph.
    QCOMPARE(glyphOfCodePoint(char32_t(codePoint)), glyphOfName(name));
}

void IconNamesTest::directionalGlyphsFollowTheReadingDirection_data()
{
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("expected");
    // Each pair is a left-pointing and a right-pointing name; every pair gives four rows, each
    // name unchanged left to right and swapped for its partner right to left.
    const std::pair<const char *, const char *> pairs[] = {{"arrow_back", "arrow_forward"},
                                                           {"arrow_back_ios", "arrow_forward_ios"},
                                                           {"chevron_left", "chevron_right"},
                                                           {"keyboard_arrow_left", "keyboard_arrow_right"},
                                                           {"navigate_before", "navigate_next"}};
    for (const auto &[one, other] : pairs) {
        QTest::addRow("%s ltr", one) << QString::fromLatin1(one) << Qt::LeftToRight << QString::fromLatin1(one);
        QTest::addRow("%s rtl", one) << QString::fromLatin1(one) << Qt::RightToLeft << QString::fromLatin1(other);
        QTest::addRow("%s ltr", other) << QString::fromLatin1(other) << Qt::LeftToRight << QString::fromLatin1(other);
        QTest::addRow("%s rtl", other) << QString::fromLatin1(other) << Qt::RightToLeft << QString::fromLatin1(one);
    }
    // Glyphs without a direction stay as they are.
    QTest::newRow("lock rtl") << QStringLiteral("lock") << Qt::RightToLeft << QStringLiteral("lock");
    QTest::newRow("shield rtl") << QStringLiteral("shield") << Qt::RightToLeft << QStringLiteral("shield");
}

void IconNamesTest::directionalGlyphsFollowTheReadingDirection()
{
    QFETCH(QString, glyph);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, expected);
    const QString mirrored = MirroredIcon::name(glyph, direction);
    QCOMPARE(mirrored, expected);
    // The mirrored name must itself be a glyph of the font, so a swap table entry naming an
    // unknown icon fails here.
    QVERIFY2(MaterialIcon::hasGlyph(mirrored), qPrintable(mirrored));
}

QTEST_MAIN(IconNamesTest)
#include "tst_icon_names.moc"
