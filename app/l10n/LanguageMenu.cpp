#include "l10n/LanguageMenu.h"

const QList<LanguageMenuEntry> &LanguageMenu::entries()
{
    static const QList<LanguageMenuEntry> list{
        {"en", "English"}, {"tr", "Türkçe"},   {"es", "Español"},        {"fr", "Français"}, {"de", "Deutsch"},
        {"zh", "中文"},    {"ja", "日本語"},   {"ru", "Русский"},        {"hi", "हिन्दी"},   {"pt", "Português"},
        {"ar", "العربية"}, {"bn", "বাংলা"}, {"ur", "اردو"}};
    return list;
}

QString LanguageMenu::nativeName(const QString &code)
{
    for (const LanguageMenuEntry &entry : entries())
        if (entry.code == code)
            return entry.nativeName;
    return {};
}
