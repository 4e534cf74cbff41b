/*
 * Writes a moment in ICU's patterns for a language. It asks a pattern generator for the locale's
 * best pattern for a skeleton, opens a formatter with that pattern, and formats the moment.
 * dateAndTime does this once for the date and once for the time, then joins the two with a blank.
 */
#include "l10n/LocalTimeFormat.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <memory>

namespace {

struct PatternGeneratorClose {
    void operator()(UDateTimePatternGenerator *generator) const { udatpg_close(generator); }
};
struct DateFormatClose {
    void operator()(UDateFormat *format) const { udat_close(format); }
};

// The moment written with the locale's best pattern for a skeleton; empty when ICU has none.
QString formatWithSkeleton(double ms, const QByteArray &locale, const QString &skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    // A new generator is opened on every call. The unique_ptr deleters close the generator and the
    // formatter on every return path, including the early ones.
    std::unique_ptr<UDateTimePatternGenerator, PatternGeneratorClose> generator(
        udatpg_open(locale.constData(), &status));
    if (U_FAILURE(status))
        return {};
    // The pattern must fit in 64 UTF-16 units. If it is longer, ICU reports a buffer overflow as a
    // failure, and the function returns empty.
    char16_t pattern[64];
    const int32_t patternLength =
        udatpg_getBestPattern(generator.get(), reinterpret_cast<const char16_t *>(skeleton.utf16()),
                              int32_t(skeleton.size()), pattern, int32_t(std::size(pattern)), &status);
    if (U_FAILURE(status))
        return {};
    // The process's time zone: the same local time the rest of the screens show.
    std::unique_ptr<UDateFormat, DateFormatClose> format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(), nullptr, 0, pattern, patternLength, &status));
    if (U_FAILURE(status))
        return {};
    // Formatted text longer than 96 units also ends in a failure status, which gives an empty
    // result.
    char16_t text[96];
    const int32_t length = udat_format(format.get(), ms, text, int32_t(std::size(text)), nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(text, length);
}

} // namespace

namespace LocalTimeFormat {

// The two halves are formatted and can fail on their own. If only one fails, the result still
// contains the other half and the blank between them.
QString dateAndTime(qint64 msSinceEpoch, const QString &languageCode)
{
    // The language code is passed to ICU directly as the locale id, so "pt" gives ICU's patterns
    // for "pt".
    const QByteArray locale = languageCode.toLatin1();
    const double at = double(msSinceEpoch);
    return formatWithSkeleton(at, locale, QStringLiteral("yMd")) + QLatin1Char(' ') +
           formatWithSkeleton(at, locale, QStringLiteral("Hm"));
}

} // namespace LocalTimeFormat
