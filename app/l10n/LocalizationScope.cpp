#include "l10n/LocalizationScope.h"

#include <QApplication>
#include <QWidget>
#include <stdexcept>

namespace {
const QStringList &codes()
{
    static const QStringList list{"ar", "bn", "de", "en", "es", "fr", "hi", "ja", "pt", "ru", "tr", "ur", "zh"};
    return list;
}
} // namespace

bool AppLocalizations::isSupportedLanguageCode(const QString &code)
{
    return codes().contains(code);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{
    if (!AppLocalizations::isSupportedLanguageCode(QLocale::languageToCode(locale.language())))
        throw std::logic_error("unsupported locale");
    return std::make_unique<AppLocalizations>();
}

const AppLocalizations *AppLocalizations::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const QVariant scope = w->property(LocalizationScope::attachedProperty);
        if (scope.isValid())
            return &static_cast<LocalizationScope *>(scope.value<QObject *>())->localizations();
    }
    return nullptr;
}

LocalizationScope::LocalizationScope(const QLocale &locale, QObject *parent)
    : QObject(parent), m_locale(locale), m_current(lookupAppLocalizations(locale))
{
}

LocalizationScope::~LocalizationScope() = default;

void LocalizationScope::setLocale(const QLocale &locale)
{
    m_current = lookupAppLocalizations(locale);
    m_locale = locale;
    QApplication::setLayoutDirection(layoutDirectionFor(locale));
    emit localeChanged();
}

void LocalizationScope::attach(QWidget *root)
{
    root->setProperty(attachedProperty, QVariant::fromValue<QObject *>(this));
}

Qt::LayoutDirection LocalizationScope::layoutDirectionFor(const QLocale &locale)
{
    const QString code = QLocale::languageToCode(locale.language());
    return code == QLatin1String("ar") || code == QLatin1String("ur") ? Qt::RightToLeft : Qt::LeftToRight;
}
