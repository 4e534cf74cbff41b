#pragma once

#include <QString>

// A glyph of the Material Icons font, by its name and its code point in the bundled font.
// Some glyphs (arrows, take-off) are mirrored in right-to-left layouts.
struct MaterialGlyph {
    QString name;
    char32_t codePoint = 0;
    bool mirrorInRtl = false;

    bool operator==(const MaterialGlyph &) const = default;
};
