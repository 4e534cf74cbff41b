/*
 * Maps language codes to the concrete localization classes through one table of code and factory
 * pairs. That table serves supportedLocales, isSupportedLanguageCode and both
 * lookupAppLocalizations overloads. A lookup turns a locale or tag into a code with the delegate's
 * canonicalLanguageCode, then builds a fresh instance; a code with no table entry throws
 * std::logic_error rather than falling back to another language. of() returns the localizations of
 * the LocalizationScope found for a context object, or null when there is none.
 */
#include "l10n/AppLocalizations.h"

#include "l10n/AppLocalizationsAr.h"
#include "l10n/AppLocalizationsBn.h"
#include "l10n/AppLocalizationsDe.h"
#include "l10n/AppLocalizationsDelegate.h"
#include "l10n/AppLocalizationsEn.h"
#include "l10n/AppLocalizationsEs.h"
#include "l10n/AppLocalizationsFr.h"
#include "l10n/AppLocalizationsHi.h"
#include "l10n/AppLocalizationsJa.h"
#include "l10n/AppLocalizationsPt.h"
#include "l10n/AppLocalizationsRu.h"
#include "l10n/AppLocalizationsTr.h"
#include "l10n/AppLocalizationsUr.h"
#include "l10n/AppLocalizationsZh.h"
#include "l10n/LocalizationScope.h"

#include <stdexcept>

const AppLocalizationsDelegate AppLocalizations::delegate;

namespace {

using Factory = std::unique_ptr<AppLocalizations> (*)();

// Each instantiation is a plain function without captures, so it converts to a Factory pointer and
// the table below can be constexpr.
template <typename Language> std::unique_ptr<AppLocalizations> make()
{
    return std::make_unique<Language>();
}

struct LanguageClass {
    const char *code;
    Factory factory;
};

// The supported languages, in the order of supportedLocales().
constexpr LanguageClass languageClasses[] = {
    {"ar", make<AppLocalizationsAr>}, {"bn", make<AppLocalizationsBn>}, {"de", make<AppLocalizationsDe>},
    {"en", make<AppLocalizationsEn>}, {"es", make<AppLocalizationsEs>}, {"fr", make<AppLocalizationsFr>},
    {"hi", make<AppLocalizationsHi>}, {"ja", make<AppLocalizationsJa>}, {"pt", make<AppLocalizationsPt>},
    {"ru", make<AppLocalizationsRu>}, {"tr", make<AppLocalizationsTr>}, {"ur", make<AppLocalizationsUr>},
    {"zh", make<AppLocalizationsZh>},
};

// Scans the table in order; localeText is only used to word the error when no entry matches.
std::unique_ptr<AppLocalizations> lookup(const QString &code, const QString &localeText)
{
    for (const auto &language : languageClasses) {
        if (code == QLatin1String(language.code)) {
            return language.factory();
        }
    }
    throw std::logic_error("AppLocalizations.delegate failed to load unsupported locale \"" + localeText.toStdString() +
                           "\". The message catalogue was generated without this language; please report this as a "
                           "bug in Drennvale.");
}

} // namespace

// Each call builds a new list, one QLocale per table entry made from the bare code, so the order
// follows the table.
QList<QLocale> AppLocalizations::supportedLocales()
{
    QList<QLocale> locales;
    for (const auto &language : languageClasses) {
        locales.append(QLocale(QString::fromLatin1(language.code)));
    }
    return locales;
}

bool AppLocalizations::isSupportedLanguageCode(const QString &code)
{
    for (const auto &language : languageClasses) {
        if (code == QLatin1String(language.code)) {
            return true;
        }
    }
    return false;
}

const AppLocalizations *AppLocalizations::of(const QObject *context)
{
    const LocalizationScope *scope = LocalizationScope::of(context);
    return scope != nullptr ? &scope->localizations() : nullptr;
}

// The error text here is locale.name(), as in "pt_BR".
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{
    return lookup(AppLocalizationsDelegate::canonicalLanguageCode(locale), locale.name());
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &languageTag)
{
    // The error text is rebuilt from the canonical code and the tag's tail. If the delegate
    // returns "pt" for "pt-BR", the text reads "pt_BR".
    const QString code = AppLocalizationsDelegate::canonicalLanguageCode(languageTag);
    // The text form carries the canonical language, as the locale itself would print it.
    qsizetype end = 0;
    // Stops at the first '_' or '-'; a tag without either leaves rest empty, so the text is the
    // code alone.
    while (end < languageTag.size() && languageTag[end] != QLatin1Char('_') && languageTag[end] != QLatin1Char('-')) {
        ++end;
    }
    QString rest = languageTag.mid(end);
    rest.replace(QLatin1Char('-'), QLatin1Char('_'));
    return lookup(code, code + rest);
}
