#pragma once

#include <QLocale>
#include <QString>

#include <memory>

class AppLocalizations;

// How the application frame obtains a catalogue for a locale. It holds no state; loading is
// synchronous, so the catalogue is usable at once.
class AppLocalizationsDelegate {
public:
    bool isSupported(const QLocale &locale) const;
    bool isSupported(const QString &languageTag) const;

    std::unique_ptr<AppLocalizations> load(const QLocale &locale) const;
    std::unique_ptr<AppLocalizations> load(const QString &languageTag) const;

    // A loaded catalogue never goes stale: the texts are constants.
    bool shouldReload(const AppLocalizationsDelegate &old) const;

    // The language subtag of `languageTag`, with deprecated subtags replaced ("iw" -> "he").
    static QString canonicalLanguageCode(const QString &languageTag);
    static QString canonicalLanguageCode(const QLocale &locale);
};
