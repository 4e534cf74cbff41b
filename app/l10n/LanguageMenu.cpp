/*
 * Gives the fixed list of interface languages with their native names, and finds a name by its
 * language code.
 */
#include "l10n/LanguageMenu.h"

const QList<LanguageMenuEntry> &LanguageMenu::entries()
{
    // The menu is built once, on the first call. Its order is the menu order, with English first,
    // and differs from the alphabetical order of supportedLocales.
    static const QList<LanguageMenuEntry> menu = {
        {QStringLiteral("en"), QStringLiteral("English")}, {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("es"), QStringLiteral("Español")}, {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")}, {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},  {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},   {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ar"), QStringLiteral("العربية")}, {QStringLiteral("bn"), QStringLiteral("বাংলা")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},
    };
    return menu;
}

// A linear scan over thirteen entries, comparing codes exactly and with case. "de" gives
// "Deutsch", while "DE" or "de_AT" gives an empty text.
QString LanguageMenu::nativeName(const QString &code)
{
    for (const auto &entry : entries()) {
        if (entry.code == code) {
            return entry.nativeName;
        }
    }
    return {};
}
