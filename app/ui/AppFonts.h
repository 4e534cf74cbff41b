#pragma once

#include <QFont>
#include <QString>

// The application's own fonts: Courier Prime for secrets and the Material Icons font whose
// glyphs are chosen by name (the font maps each icon's name to its glyph by ligature).
namespace AppFonts {

// Registers the fonts from the installed font files; no font is fetched at run time.
void registerApplicationFonts();

QFont monospace(int pixelSize, int weight = QFont::Normal);
QFont iconFont(int pixelSize);
QString iconFamily();

} // namespace AppFonts
