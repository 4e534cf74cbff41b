#pragma once

#include <QCoroTask>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <functional>

class ShellSettingsStore;

// The interface language as a bare language code, loaded once from the settings (else the
// desktop's language when it is one of ours, else English) and written back on every choice.
class LocaleNotifier : public QObject {
    Q_OBJECT
public:
    using DeviceLocale = std::function<QLocale()>;

    explicit LocaleNotifier(ShellSettingsStore &settings, DeviceLocale deviceLocale = &QLocale::system,
                            QObject *parent = nullptr);

    QString state() const { return m_state; }
    // Stores the language code, then takes it. A failed write raises and changes nothing.
    QCoro::Task<void> setLocale(QString code);
    // The desktop's language when it is supported, else "en"; changes nothing.
    QString getDeviceLocale() const;

    // ar, bn, de, en, es, fr, hi, ja, pt, ru, tr, ur, zh.
    static const QStringList &supportedLanguageCodes();
    static bool isSupported(const QString &code);
    // The language part of a locale in its canonical form ("zh" for zh_TW, "pt" for pt_BR).
    static QString languageCode(const QLocale &locale);

signals:
    void stateChanged(const QString &code);

private:
    QCoro::Task<void> loadLocale();
    void setState(const QString &code);

    ShellSettingsStore &m_settings;
    DeviceLocale m_deviceLocale;
    QString m_state = QStringLiteral("en");
};
