/*
 * Tests the application's font setup against the fonts installed on the system. The tests check
 * which face file the monospace faces resolve to, that the face renamer refuses data that is not a
 * font, and which family each UI language uses. Language samples are shaped for real with
 * QTextLayout, and every glyph is checked to come from the expected family and to be a real glyph.
 * A test that switches the UI language switches it back to English at its end. init() skips each
 * test when the monospace font files are missing, and registers the application fonts otherwise.
 */
#include "l10n/AppLocalizations.h"
#include "ui/AppFonts.h"
#include "ui/AppTheme.h"
#include "ui/OpenTypeFaceNames.h"
#include "ui/PasswordFieldBox.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLineEdit>
#include <QRawFont>
#include <QStyle>
#include <QTest>
#include <QTextLayout>

namespace {

const QString kCourierFolder = QStringLiteral("/usr/share/fonts/opentype/courier-prime/");

// Returns one table of a font file, or an empty array when the file cannot be opened or the table
// is missing. The pixel size passed to QRawFont does not change the table bytes.
QByteArray fileTable(const QString &path, const char *tag)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QRawFont raw(file.readAll(), 16);
    return raw.fontTable(tag);
}

// The glyph runs of a text shaped with a font, as the screens shape it.
QList<QGlyphRun> shape(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // The direction follows the text, so right-to-left samples shape with their joining and order.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    // A single line with no width set holds the whole text, so every glyph lands in the runs
    // returned.
    layout.createLine();
    layout.endLayout();
    return layout.glyphRuns();
}

// The glyph indexes of all runs, joined in run order.
QList<quint32> glyphsOf(const QList<QGlyphRun> &runs)
{
    QList<quint32> glyphs;
    for (const QGlyphRun &run : runs)
        glyphs += run.glyphIndexes();
    return glyphs;
}

} // namespace

// The fonts the screens draw with: Courier Prime's faces, the interface font of each language
// (shaped for real), the password bullet and the letter spacing of joining scripts.
class AppFontsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void courierPrimeFacesResolveToTheirFiles_data();
    void courierPrimeFacesResolveToTheirFiles();
    void renamingRejectsWhatIsNoFont();
    void interfaceFontFollowsTheLanguage_data();
    void interfaceFontFollowsTheLanguage();
    void urduHehJoinsInsideWords();
    void headingEmojiComesFromTheEmojiFace_data();
    void headingEmojiComesFromTheEmojiFace();
    void passwordBulletIsOneLatinGlyph_data();
    void passwordBulletIsOneLatinGlyph();
    void joiningScriptsGetNoLetterSpacing_data();
    void joiningScriptsGetNoLetterSpacing();
};

void AppFontsTest::init()
{
    // Called before each test function, so every test is skipped when the files are absent.
    if (!QFile::exists(kCourierFolder + QStringLiteral("Courier Prime.otf")))
        QSKIP("fonts-courier-prime is not installed");
    AppFonts::registerApplicationFonts();
}

void AppFontsTest::courierPrimeFacesResolveToTheirFiles_data()
{
    // The weight travels as an int because the data column is typed int.
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("file");
    QTest::newRow("regular: shown passwords") << int(QFont::Normal) << false << "Courier Prime.otf";
    QTest::newRow("bold: the recovery key") << int(QFont::Bold) << false << "Courier Prime Bold.otf";
    QTest::newRow("italic") << int(QFont::Normal) << true << "Courier Prime Italic.otf";
    QTest::newRow("bold italic") << int(QFont::Bold) << true << "Courier Prime Bold Italic.otf";
}

void AppFontsTest::courierPrimeFacesResolveToTheirFiles()
{
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(QString, file);
    QFont font = AppFonts::monospace(24, weight);
    font.setItalic(italic);
    const QRawFont used = QRawFont::fromFont(font);
    QVERIFY(used.isValid());
    // The outlines drawn are those of the file of that face, not of another one.
    const QByteArray expected = fileTable(kCourierFolder + file, "CFF ");
    QVERIFY(!expected.isEmpty());
    // The sizes are compared first so that a mismatch reports them before the plain byte
    // comparison fails.
    QCOMPARE(used.fontTable("CFF ").size(), expected.size());
    QVERIFY(used.fontTable("CFF ") == expected);
    // And no emboldening or slanting is faked on top of it.
    QCOMPARE(used.weight() >= QFont::DemiBold, weight >= QFont::DemiBold);
    QCOMPARE(used.style() != QFont::StyleNormal, italic);
}

void AppFontsTest::renamingRejectsWhatIsNoFont()
{
    const OpenTypeFaceNames::Face face{QStringLiteral("X"), QStringLiteral("Bold"), 700, false};
    // Both empty data and plain text must give an empty result, not a renamed font.
    QVERIFY(OpenTypeFaceNames::rename(QByteArray(), face).isEmpty());
    QVERIFY(OpenTypeFaceNames::rename(QByteArray("not a font at all, only text"), face).isEmpty());
    // A directory that promises more tables than the data holds.
    QByteArray truncated = QByteArray::fromHex("4f54544f00ff0000000000000000");
    QVERIFY(OpenTypeFaceNames::rename(truncated, face).isEmpty());
}

void AppFontsTest::interfaceFontFollowsTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("family");
    QTest::newRow("ar") << "ar" << QStringLiteral("مفتاح الاسترداد") << "Noto Naskh Arabic";
    QTest::newRow("ur") << "ur" << QStringLiteral("نہیں") << "Noto Nastaliq Urdu";
    QTest::newRow("ja") << "ja" << QStringLiteral("マスターパスワード") << "Noto Sans CJK JP";
    QTest::newRow("hi") << "hi" << QStringLiteral("पासवर्ड") << "Noto Sans Devanagari";
    QTest::newRow("bn") << "bn" << QStringLiteral("পাসওয়ার্ড") << "Noto Sans Bengali";
    QTest::newRow("de: Latin") << "de" << QStringLiteral("Überspringen") << "Noto Sans";
    // The emoji face also holds digits and signs; they must still come from the text face.
    QTest::newRow("de: digits and signs") << "de" << QStringLiteral("Alte Passwörter (>1 Jahr) #2024*") << "Noto Sans";
}

void AppFontsTest::interfaceFontFollowsTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, sample);
    QFETCH(QString, family);
    AppFonts::applyUiLanguage(QLocale(language));
    // applyUiLanguage sets the application font, and the family first in its list is the one
    // checked.
    const QFont font = QApplication::font();
    QCOMPARE(font.families().value(0), family);
    // Every glyph of the sample comes from the script's face, none from a fallback.
    const QList<QGlyphRun> runs = shape(sample, font);
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun &run : runs)
        QCOMPARE(run.rawFont().familyName(), family);
    // Glyph 0 is the font's missing-glyph shape, so any zero means a character the face cannot
    // draw.
    for (quint32 glyph : glyphsOf(runs))
        QVERIFY(glyph != 0);
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

void AppFontsTest::urduHehJoinsInsideWords()
{
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("ur")));
    const QFont font = QApplication::font();
    // The isolated letter heh goal; inside "nahin" it must take a joined form.
    const QList<quint32> isolated = glyphsOf(shape(QStringLiteral("ہ"), font));
    // The lone letter must shape to exactly one glyph, its isolated form.
    QCOMPARE(isolated.size(), 1);
    const QList<quint32> word = glyphsOf(shape(QStringLiteral("نہیں"), font));
    QVERIFY(!word.isEmpty());
    // If the word's glyphs include that isolated glyph index, the letter was not joined to its
    // neighbours.
    QVERIFY2(!word.contains(isolated.first()), "heh goal is drawn in its isolated form inside the word");
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

void AppFontsTest::headingEmojiComesFromTheEmojiFace_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("de") << "de";
    QTest::newRow("ar") << "ar";
    QTest::newRow("ur") << "ur";
    QTest::newRow("ja") << "ja";
}

void AppFontsTest::headingEmojiComesFromTheEmojiFace()
{
    QFETCH(QString, language);
    if (!QFontDatabase::families().contains(AppFonts::emojiFamily()))
        QSKIP("fonts-noto-color-emoji is not installed");
    const QLocale locale(language);
    AppFonts::applyUiLanguage(locale);
    // The breached-passwords heading of the health report, as its sheet shows it.
    const QString heading = lookupAppLocalizations(locale)->vaultHealthBreachedSection();
    // The heading must hold this code point, or the checks below would prove nothing.
    const char32_t siren = 0x1F6A8;
    QVERIFY(heading.toUcs4().contains(siren));
    QFont font = QApplication::font();
    // Named in the family list, after the text faces, not left to the system's fallback.
    QCOMPARE(font.families().value(font.families().size() - 1), AppFonts::emojiFamily());
    // Bold at 15 px, the way the sheet draws its heading.
    font.setPixelSize(15);
    font.setBold(true);
    const QList<QGlyphRun> runs = shape(heading, font);
    bool emojiDrawn = false;
    for (const QGlyphRun &run : runs) {
        const QRawFont face = run.rawFont();
        // The run must come from the emoji family, and that face must have the character itself.
        if (face.familyName() == AppFonts::emojiFamily() && face.supportsCharacter(uint(siren)))
            emojiDrawn = true;
    }
    QVERIFY2(emojiDrawn, "the heading's emoji is drawn from no face that has it");
    // No empty box anywhere in the heading: every glyph is a real one.
    for (quint32 glyph : glyphsOf(runs))
        QVERIFY(glyph != 0);
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

void AppFontsTest::passwordBulletIsOneLatinGlyph_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ja") << "ja";
    QTest::newRow("ar") << "ar";
    QTest::newRow("zh") << "zh";
}

void AppFontsTest::passwordBulletIsOneLatinGlyph()
{
    QFETCH(QString, language);
    AppFonts::applyUiLanguage(QLocale(language));
    AppTheme::apply(false);
    PasswordFieldBox box(QStringLiteral("vpn_key"), true);
    box.show();
    QLineEdit *edit = box.edit();
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // The password character is asked of the edit's own style, as the edit draws it.
    const int bullet = edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit);
    QCOMPARE(bullet, 0x2022);
    const QList<QGlyphRun> runs = shape(QString(QChar(bullet)), edit->font());
    // A single run means the bullet was neither split nor drawn from more than one face.
    QCOMPARE(runs.size(), 1);
    const QRawFont monospace = QRawFont::fromFont(AppFonts::monospace(16));
    // That run's family must be the monospace family.
    QCOMPARE(runs.first().rawFont().familyName(), monospace.familyName());
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

void AppFontsTest::joiningScriptsGetNoLetterSpacing_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("spaced");
    QTest::newRow("en") << "en" << true;
    QTest::newRow("de") << "de" << true;
    QTest::newRow("ja") << "ja" << true;
    QTest::newRow("ar") << "ar" << false;
    QTest::newRow("ur") << "ur" << false;
    QTest::newRow("hi") << "hi" << false;
    QTest::newRow("bn") << "bn" << false;
}

void AppFontsTest::joiningScriptsGetNoLetterSpacing()
{
    QFETCH(QString, language);
    QFETCH(bool, spaced);
    AppFonts::applyUiLanguage(QLocale(language));
    // letterSpacing returns the amount unchanged for spaced languages and 0.0 for joining scripts.
    QCOMPARE(AppFonts::letterSpacing(1.2), spaced ? 1.2 : 0.0);
    // The light theme's style sheet holds the letter-spacing rule only for languages that are
    // spaced.
    QCOMPARE(AppTheme::styleSheet(AppTheme::lightTheme()).contains(QLatin1String("letter-spacing: 0.5px")), spaced);
    AppFonts::applyUiLanguage(QLocale(QStringLiteral("en")));
}

QTEST_MAIN(AppFontsTest)
#include "tst_app_fonts.moc"
