#include "l10n/AppLocalizationsDelegate.h"

#include "l10n/AppLocalizations.h"

namespace {

// Deprecated ISO 639 language subtags and their replacements. None of them leads to a
// supported language, but "iw" must never be mistaken for anything but Hebrew.
struct Replacement {
    const char *deprecated;
    const char *current;
};
constexpr Replacement replacements[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"}, {"no", "nb"}, {"sh", "sr"},
};

} // namespace

QString AppLocalizationsDelegate::canonicalLanguageCode(const QString &languageTag)
{
    qsizetype end = 0;
    while (end < languageTag.size() && languageTag[end] != QLatin1Char('_') && languageTag[end] != QLatin1Char('-')) {
        ++end;
    }
    const QString language = languageTag.left(end);
    for (const auto &replacement : replacements) {
        if (language == QLatin1String(replacement.deprecated)) {
            return QString::fromLatin1(replacement.current);
        }
    }
    return language;
}

QString AppLocalizationsDelegate::canonicalLanguageCode(const QLocale &locale)
{
    // QLocale has canonicalised already ("iw" is Hebrew, case is ignored).
    return QLocale::languageToCode(locale.language());
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale) const
{
    return AppLocalizations::isSupportedLanguageCode(canonicalLanguageCode(locale));
}

bool AppLocalizationsDelegate::isSupported(const QString &languageTag) const
{
    return AppLocalizations::isSupportedLanguageCode(canonicalLanguageCode(languageTag));
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale &locale) const
{
    return lookupAppLocalizations(locale);
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QString &languageTag) const
{
    return lookupAppLocalizations(languageTag);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate &old) const
{
    Q_UNUSED(old);
    return false;
}
