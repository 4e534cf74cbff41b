#pragma once

#include <QByteArray>
#include <QString>

// Gives an OpenType font file its own family and style: some installed font files carry the
// same family, style and weight in every face, so that neither fontconfig nor Qt can tell
// their regular, bold and italic faces apart. The glyph outlines are left as they are.
namespace OpenTypeFaceNames {

struct Face {
    QString family;
    QString style; // "Regular", "Bold", "Italic", "Bold Italic"
    int weightClass = 400;
    bool italic = false;
};

// The font data with its name table rewritten and its weight and style bits set; an empty
// array when the data is not an OpenType or TrueType font.
QByteArray rename(const QByteArray &font, const Face &face);

} // namespace OpenTypeFaceNames
