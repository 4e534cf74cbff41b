#pragma once

#include "l10n/AppLocalizations.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

// Holds the active language's catalogue for a tree of widgets (or other objects). Changing the locale also installs
// Qt's own translations for its built-in controls (where Qt ships them) and sets the
// application's layout direction: right to left for Arabic and Urdu.
//
// Catalogues once loaded stay alive as long as the scope, so a pointer that a screen took
// from AppLocalizations::of() stays valid across a language change.
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    // The dynamic property on an attached object that AppLocalizations::of() looks for.
    static constexpr const char *attachedProperty = "_drennvale_localizationScope";

    // Throws std::logic_error for an unsupported locale (see lookupAppLocalizations).
    explicit LocalizationScope(const QLocale &locale, QObject *parent = nullptr);
    ~LocalizationScope() override;

    // Throws std::logic_error for an unsupported locale and then changes nothing.
    void setLocale(const QLocale &locale);
    QLocale locale() const { return m_locale; }
    const AppLocalizations &localizations() const { return *m_current; }

    // Makes this scope the one that `root` and its descendants find.
    void attach(QObject *root);
    // The nearest scope attached to `context` or to one of its ancestors; nullptr when none.
    static const LocalizationScope *of(const QObject *context);

    static Qt::LayoutDirection layoutDirectionFor(const QLocale &locale);

signals:
    void localeChanged();

private:
    void apply();
    void installQtTranslations();

    QLocale m_locale;
    QHash<QString, std::shared_ptr<const AppLocalizations>> m_loaded;
    const AppLocalizations *m_current = nullptr;
    QTranslator *m_qtTranslator = nullptr;
};
