#pragma once

#include <QFont>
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
QString iconFamily();
// The icon font read straight from its installed file, at a pixel size: drawing an icon then
// needs no font matching (and never meets the package's compressed WOFF2 copy of the family).
// Invalid when the file cannot be read.
QRawFont iconRawFont(int pixelSize);

} // namespace AppFonts
