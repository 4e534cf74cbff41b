#pragma once

#include <QList>
#include <QString>

struct LanguageMenuEntry {
    QString code;
    QString nativeName;
};

// The languages as every language menu lists them: in this fixed order, each under its own
// name, which is never translated.
class LanguageMenu {
public:
    static const QList<LanguageMenuEntry> &entries();
    // The entry's native name, or an empty text for a code outside the menu.
    static QString nativeName(const QString &code);
};
