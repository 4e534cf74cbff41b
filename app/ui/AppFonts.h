#pragma once

#include <QFont>
#include <QLocale>
#include <QRawFont>
#include <QString>

// The application's own fonts: Courier Prime for secrets and the Material Icons font whose
// glyphs are chosen by name (the font maps each icon's name to its glyph by ligature).
namespace AppFonts {

// Registers the monospace fonts from the installed font files; no font is fetched at run time.
void registerApplicationFonts();
// The same on a worker thread, so that start-up goes on meanwhile; the first font asked for
// waits for it.
void registerApplicationFontsInBackground();

QFont monospace(int pixelSize, int weight = QFont::Normal);
QFont iconFont(int pixelSize);
// The interface font's families for a language: the script's Noto face first (Arabic and Urdu
// need their own faces to join their letters), then the default Latin faces, then the colour
// emoji face (headings such as the health report's start with an emoji).
QStringList uiFamiliesFor(const QLocale &locale);
QString emojiFamily();
// Installs the interface font of the language on the application.
void applyUiLanguage(const QLocale &locale);
// Whether the letters of the language's script join; such text gets no letter spacing.
bool scriptJoins(QLocale::Language language);
// The letter spacing asked for, or none when the interface language's script joins.
qreal letterSpacing(qreal pixels);

// The icon font read straight from its installed file, at a pixel size: drawing an icon then
// needs no font matching (and never meets the package's compressed WOFF2 copy of the family).
// Invalid when the file cannot be read.
QRawFont iconRawFont(int pixelSize);

} // namespace AppFonts
