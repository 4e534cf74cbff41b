/*
 * Keeps the current locale and catalogue of a widget tree and shares them through a dynamic
 * property. Every locale change updates the Qt translator and the layout direction in apply.
 */
#include "l10n/LocalizationScope.h"

#include "l10n/AppLocalizationsDelegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

LocalizationScope::LocalizationScope(const QLocale &locale, QObject *parent) : QObject(parent), m_locale(locale)
{
    const QString code = AppLocalizationsDelegate::canonicalLanguageCode(locale);
    // The loaded catalogue is kept in a hash keyed by its language code. If load throws, the
    // constructor fails and no scope is made.
    m_loaded.insert(code, AppLocalizations::delegate.load(locale));
    m_current = m_loaded.value(code).get();
    apply();
}

LocalizationScope::~LocalizationScope()
{
    if (m_qtTranslator != nullptr) {
        QCoreApplication::removeTranslator(m_qtTranslator);
    }
}

void LocalizationScope::setLocale(const QLocale &locale)
{
    // The whole QLocale is compared, so a change from "pt_BR" to "pt_PT" still runs apply and
    // emits the signal. It does not load a second catalogue.
    if (locale == m_locale) {
        return;
    }
    const QString code = AppLocalizationsDelegate::canonicalLanguageCode(locale);
    // Each language is loaded at most once per scope. Switching back reuses the cached catalogue,
    // so pointers handed out earlier stay valid.
    if (!m_loaded.contains(code)) {
        m_loaded.insert(code, AppLocalizations::delegate.load(locale));
    }
    m_locale = locale;
    m_current = m_loaded.value(code).get();
    apply();
    emit localeChanged();
}

void LocalizationScope::attach(QObject *root)
{
    if (root != nullptr) {
        // The property holds a guarded pointer, so it reads as null once the scope is destroyed.
        root->setProperty(attachedProperty, QVariant::fromValue(QPointer<LocalizationScope>(this)));
    }
}

const LocalizationScope *LocalizationScope::of(const QObject *context)
{
    // A widget's parent object is its parent widget.
    for (const QObject *object = context; object != nullptr; object = object->parent()) {
        const QVariant attached = object->property(attachedProperty);
        if (!attached.isValid()) {
            continue;
        }
        // A scope that has gone away no longer counts; one further up may still.
        if (const auto scope = attached.value<QPointer<LocalizationScope>>()) {
            // A null guarded pointer fails this test, so the search moves on to the next ancestor.
            return scope.data();
        }
    }
    return nullptr;
}

Qt::LayoutDirection LocalizationScope::layoutDirectionFor(const QLocale &locale)
{
    const QString code = AppLocalizationsDelegate::canonicalLanguageCode(locale);
    // Only the language decides the direction: "ar_EG" gives RightToLeft, while "en_US" and "bn"
    // give LeftToRight.
    return code == QLatin1String("ar") || code == QLatin1String("ur") ? Qt::RightToLeft : Qt::LeftToRight;
}

void LocalizationScope::apply()
{
    installQtTranslations();
    // Only a GUI application has a layout direction; a plain QCoreApplication would be
    // mistaken for one by QGuiApplication.
    auto *application = QCoreApplication::instance();
    if (application == nullptr || qobject_cast<QGuiApplication *>(application) != nullptr) {
        QGuiApplication::setLayoutDirection(layoutDirectionFor(m_locale));
    }
}

void LocalizationScope::installQtTranslations()
{
    // The previous translator is removed before the new one is loaded. If the new load fails, no
    // Qt translation for the old language stays installed.
    if (m_qtTranslator != nullptr) {
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
    // Bengali, Hindi and Urdu have no Qt translations; their built-in controls stay English.
    auto translator = std::make_unique<QTranslator>(this);
    // The locale is rebuilt from its language code alone, so the file that load finds in Qt's
    // translations directory depends only on the language.
    const QLocale language(AppLocalizationsDelegate::canonicalLanguageCode(m_locale));
    if (translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get())) {
        // The scope keeps ownership only when both the load and the install succeed. Otherwise the
        // unique_ptr deletes the translator.
        m_qtTranslator = translator.release();
    }
}
