#pragma once

#include <QImage>

namespace AlphaBlur {

// Blurs an 8-bit alpha image in place: three box blurs of the given radius, each a horizontal
// then a vertical pass, which together come close to a Gaussian blur. Pixels beyond the edges
// count as transparent. Every pass keeps the integer mean of its window (rounded down), so the
// result is exactly that of the plain sliding-window form.
void blur(QImage &alpha8, int radius);

} // namespace AlphaBlur
