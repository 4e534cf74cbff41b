/*
 * Resolves the interface language. An asynchronous load reads the stored code. When nothing is
 * stored it uses the device language if that is supported, else "en", and an unsupported stored
 * code becomes "en". setLocale applies the same rule, writes the code, and takes it only after the
 * write returns.
 */
#include "state/LocaleNotifier.h"

#include "core/DebugLog.h"
#include "state/ShellSettingsStore.h"

#include <QPointer>

LocaleNotifier::LocaleNotifier(ShellSettingsStore &settings, DeviceLocale deviceLocale, QObject *parent)
    : QObject(parent), m_settings(settings), m_deviceLocale(std::move(deviceLocale))
{
    loadLocale();
}

const QStringList &LocaleNotifier::supportedLanguageCodes()
{
    static const QStringList codes{
        QStringLiteral("ar"), QStringLiteral("bn"), QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
        QStringLiteral("fr"), QStringLiteral("hi"), QStringLiteral("ja"), QStringLiteral("pt"), QStringLiteral("ru"),
        QStringLiteral("tr"), QStringLiteral("ur"), QStringLiteral("zh")};
    return codes;
}

bool LocaleNotifier::isSupported(const QString &code)
{
    return supportedLanguageCodes().contains(code);
}

QString LocaleNotifier::languageCode(const QLocale &locale)
{
    // Lowercases the language code Qt reports, so the result can be compared with the lowercase
    // supported list.
    return QLocale::languageToCode(locale.language()).toLower();
}

QString LocaleNotifier::getDeviceLocale() const
{
    const QString code = languageCode(m_deviceLocale());
    return isSupported(code) ? code : QStringLiteral("en");
}

QCoro::Task<void> LocaleNotifier::loadLocale()
{
    QPointer<LocaleNotifier> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await m_settings.getLanguage();
    } catch (...) {
        // A read failure leaves stored empty, so the device language is used as if nothing had
        // been stored.
        DebugLog::write(QStringLiteral("LocaleNotifier: stored language could not be read"));
    }
    if (!self)
        co_return;
    if (!stored) {
        setState(getDeviceLocale());
        co_return;
    }
    // A code outside the thirteen (an edited or damaged setting) would have no catalogue.
    setState(isSupported(*stored) ? *stored : QStringLiteral("en"));
}

QCoro::Task<void> LocaleNotifier::setLocale(QString code)
{
    // Unsupported codes are turned into "en" before the write, so only supported codes are ever
    // stored.
    if (!isSupported(code))
        code = QStringLiteral("en");
    QPointer<LocaleNotifier> self(this);
    // If the write throws, the exception reaches the awaiting caller and the state is left
    // unchanged.
    co_await m_settings.setLanguage(code);
    if (self)
        setState(code);
}

void LocaleNotifier::setState(const QString &code)
{
    if (code == m_state)
        return;
    m_state = code;
    emit stateChanged(code);
}
