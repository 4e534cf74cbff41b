#pragma once

// Interim language menu list with the interface of the real one.

#include <QList>
#include <QString>

struct LanguageMenuEntry {
    QString code;
    QString nativeName;
};

class LanguageMenu {
public:
    static const QList<LanguageMenuEntry> &entries();
    static QString nativeName(const QString &code);
};
