#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <memory>

class AppLocalizationsDelegate;
class QObject;

// The message catalogue of one language. Every message key is a member of the same name (a key
// that is a C++ keyword, "delete", gets a trailing underscore): plain messages return a constant,
// the few with an argument insert it into their language's frame (integers as plain digits, no
// plural forms). The members come from app/l10n/messages/<code>.json through l10n-gen; the
// thirteen AppLocalizationsAr ... AppLocalizationsZh classes implement them.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // The catalogue of the nearest LocalizationScope attached to `context` or to one of its
    // ancestors; nullptr when there is none.
    static const AppLocalizations *of(const QObject *context);

    // ar, bn, de, en, es, fr, hi, ja, pt, ru, tr, ur, zh: each made from its language code alone.
    static QList<QLocale> supportedLocales();

    // Exact, case-sensitive match against the thirteen language codes.
    static bool isSupportedLanguageCode(const QString &code);

    static const AppLocalizationsDelegate delegate;

#include "l10n/AppLocalizationsMembers.inc"

protected:
    AppLocalizations() = default;
};

// The catalogue of the locale's language. Region and script play no part. Throws
// std::logic_error for a language outside the thirteen, which is a programming error: callers
// ask AppLocalizationsDelegate::isSupported first.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);

// The same for a language tag as written ("pt_BR", "zh-Hant-TW"). The language subtag is
// compared exactly, after deprecated subtags are replaced by their current ones ("iw" becomes
// "he"), so "EN" is not English here, unlike in QLocale, which ignores case.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &languageTag);
