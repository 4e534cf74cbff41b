#pragma once

// Interim scope with the interface of the real one.

#include "l10n/AppLocalizations.h"

#include <QLocale>
#include <QObject>
#include <memory>

class LocalizationScope : public QObject {
    Q_OBJECT
public:
    static constexpr const char *attachedProperty = "_drennvale_localizationScope";

    explicit LocalizationScope(const QLocale &locale, QObject *parent = nullptr);
    ~LocalizationScope() override;

    void setLocale(const QLocale &locale);
    QLocale locale() const { return m_locale; }
    const AppLocalizations &localizations() const { return *m_current; }
    void attach(QWidget *root);
    static Qt::LayoutDirection layoutDirectionFor(const QLocale &locale);

signals:
    void localeChanged();

private:
    QLocale m_locale;
    std::unique_ptr<AppLocalizations> m_current;
};
