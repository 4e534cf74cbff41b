/*
 * Each holder is built over a fake settings object or InMemoryPreferences, then checked for the
 * value it loads, what a change writes back, and what happens when the fake fails writes. Theme
 * and language load asynchronously after construction, hence the polling QTRY_COMPARE, while
 * auto-lock is read at once. Changes run through TaskRunner::run, which lets a PreferencesError
 * from a failing fake out to the test. Theme and language then keep their old value, while
 * auto-lock changes anyway.
 */
#include "state/AutoLockNotifier.h"
#include "state/LocaleNotifier.h"
#include "state/PreferencesShellSettings.h"
#include "state/ThemeNotifier.h"
#include "support/FakeShellSettings.h"
#include "support/InMemoryPreferences.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>
#include <QTest>

// Lets ThemeMode be a column of the data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(ThemeMode)

// The theme, language and auto-lock holders: what they load, what they store, and that a
// failed write is reported and changes nothing.
class StateHoldersTest : public QObject {
    Q_OBJECT

private slots:
    void themeLoad_data();
    void themeLoad();
    void themeChoiceIsStored();
    void failedThemeWriteRaisesAndKeepsMode();
    void localeLoad_data();
    void localeLoad();
    void deviceLocale_data();
    void deviceLocale();
    void failedLanguageWriteRaisesAndKeepsLanguage();
    void autoLockLoad_data();
    void autoLockLoad();
    void autoLockChangesEvenWhenTheWriteFails();
    void preferencesBackedSettingsRoundTrip();
};

void StateHoldersTest::themeLoad_data()
{
    // The stored value carries the ThemeMode. prefix. A bare name such as dark is not recognised
    // and falls back to system, as when nothing is stored.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<ThemeMode>("expected");
    QTest::newRow("nothing") << std::optional<QString>() << ThemeMode::system;
    QTest::newRow("light") << std::optional<QString>(QStringLiteral("ThemeMode.light")) << ThemeMode::light;
    QTest::newRow("dark") << std::optional<QString>(QStringLiteral("ThemeMode.dark")) << ThemeMode::dark;
    QTest::newRow("bare dark") << std::optional<QString>(QStringLiteral("dark")) << ThemeMode::system;
    QTest::newRow("system") << std::optional<QString>(QStringLiteral("ThemeMode.system")) << ThemeMode::system;
}

void StateHoldersTest::themeLoad()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(ThemeMode, expected);
    FakeShellSettings settings;
    settings.theme = stored;
    ThemeNotifier theme(settings);
    // The stored theme is read after construction, so the comparison is polled until it matches.
    QTRY_COMPARE(theme.state(), expected);
}

void StateHoldersTest::themeChoiceIsStored()
{
    FakeShellSettings settings;
    ThemeNotifier theme(settings);
    QSignalSpy changes(&theme, &ThemeNotifier::stateChanged);
    // Setting the same mode twice writes the prefixed string but signals only for the first, real
    // change.
    TaskRunner::run(theme.setTheme(ThemeMode::dark));
    TaskRunner::run(theme.setTheme(ThemeMode::dark));
    QCOMPARE(settings.theme, std::optional<QString>(QStringLiteral("ThemeMode.dark")));
    QCOMPARE(changes.size(), 1);
}

void StateHoldersTest::failedThemeWriteRaisesAndKeepsMode()
{
    FakeShellSettings settings;
    ThemeNotifier theme(settings);
    settings.failWrites = true;
    QVERIFY_THROWS_EXCEPTION(PreferencesError, TaskRunner::run(theme.setTheme(ThemeMode::light)));
    // The failed write throws, and the mode stays at the system default instead of becoming light.
    QCOMPARE(theme.state(), ThemeMode::system);
}

void StateHoldersTest::localeLoad_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");
    // A stored supported code wins over the desktop. With nothing stored, the desktop's language
    // is used without its region: pt_BR gives pt and zh_TW gives zh, while an unsupported one such
    // as sv_SE gives en.
    QTest::newRow("stored German") << std::optional<QString>(QStringLiteral("de")) << "fr_FR"
                                   << "de";
    QTest::newRow("nothing, French desktop") << std::optional<QString>() << "fr_FR"
                                             << "fr";
    QTest::newRow("nothing, Swedish desktop") << std::optional<QString>() << "sv_SE"
                                              << "en";
    QTest::newRow("nothing, Brazilian desktop") << std::optional<QString>() << "pt_BR"
                                                << "pt";
    QTest::newRow("nothing, Taiwanese desktop") << std::optional<QString>() << "zh_TW"
                                                << "zh";
    // A code outside the thirteen has no catalogue; it must not reach the lookup.
    QTest::newRow("stored Swedish") << std::optional<QString>(QStringLiteral("sv")) << "fr_FR"
                                    << "en";
    // A stored value that is not a supported code, in any spelling, gives en rather than the
    // desktop's fr: the device language is used only when nothing is stored.
    QTest::newRow("stored garbage") << std::optional<QString>(QStringLiteral("../../x")) << "fr_FR"
                                    << "en";
    QTest::newRow("stored upper case") << std::optional<QString>(QStringLiteral("DE")) << "fr_FR"
                                       << "en";
}

void StateHoldersTest::localeLoad()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, device);
    QFETCH(QString, expected);
    FakeShellSettings settings;
    settings.language = stored;
    LocaleNotifier locale(settings, [device] { return QLocale(device); });
    // qWait(0) lets events already posted run once before the polling starts.
    QTest::qWait(0);
    QTRY_COMPARE(locale.state(), expected);
    // The device language found at start-up is not stored.
    QCOMPARE(settings.writes, 0);
}

void StateHoldersTest::deviceLocale_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Arabic") << "ar_EG"
                            << "ar";
    QTest::newRow("Urdu") << "ur_PK"
                          << "ur";
    QTest::newRow("Swedish") << "sv_SE"
                             << "en";
    QTest::newRow("C") << "C"
                       << "en";
}

void StateHoldersTest::deviceLocale()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    FakeShellSettings settings;
    settings.language = QStringLiteral("de");
    LocaleNotifier locale(settings, [device] { return QLocale(device); });
    // getDeviceLocale looks only at the desktop locale, not the stored de; the C locale and
    // unsupported languages give en.
    QCOMPARE(locale.getDeviceLocale(), expected);
}

void StateHoldersTest::failedLanguageWriteRaisesAndKeepsLanguage()
{
    FakeShellSettings settings;
    settings.language = QStringLiteral("en");
    LocaleNotifier locale(settings, [] { return QLocale(QStringLiteral("en_US")); });
    QTRY_COMPARE(locale.state(), QStringLiteral("en"));
    // While writes fail, setLocale throws and the language stays en. Once they work again, the
    // same call stores tr and switches to it.
    settings.failWrites = true;
    QVERIFY_THROWS_EXCEPTION(PreferencesError, TaskRunner::run(locale.setLocale(QStringLiteral("tr"))));
    QCOMPARE(locale.state(), QStringLiteral("en"));
    settings.failWrites = false;
    TaskRunner::run(locale.setLocale(QStringLiteral("tr")));
    QCOMPARE(locale.state(), QStringLiteral("tr"));
    QCOMPARE(settings.language, std::optional<QString>(QStringLiteral("tr")));
}

void StateHoldersTest::autoLockLoad_data()
{
    // The minutes come from auto_lock_minutes at construction. Nothing stored, or a negative
    // number, gives 5, while 0 (the never row) is kept as it is.
    QTest::addColumn<std::optional<qint64>>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing") << std::optional<qint64>() << 5;
    QTest::newRow("never") << std::optional<qint64>(0) << 0;
    QTest::newRow("fifteen") << std::optional<qint64>(15) << 15;
    QTest::newRow("negative") << std::optional<qint64>(-3) << 5;
}

void StateHoldersTest::autoLockLoad()
{
    QFETCH(std::optional<qint64>, stored);
    QFETCH(int, expected);
    InMemoryPreferences preferences;
    if (stored)
        preferences.setInt(QStringLiteral("auto_lock_minutes"), *stored);
    AutoLockNotifier autoLock(preferences);
    // Compared directly, not polled: the value is there as soon as the constructor returns.
    QCOMPARE(autoLock.state(), expected);
}

void StateHoldersTest::autoLockChangesEvenWhenTheWriteFails()
{
    InMemoryPreferences preferences;
    AutoLockNotifier autoLock(preferences);
    preferences.setFailWrites(true);
    // Unlike theme and language, a failed write neither throws here nor keeps the old value: the
    // state becomes 30 anyway.
    autoLock.setMinutes(30);
    QCOMPARE(autoLock.state(), 30);
}

void StateHoldersTest::preferencesBackedSettingsRoundTrip()
{
    InMemoryPreferences preferences;
    PreferencesShellSettings settings(preferences);
    // An empty store gives no theme and false for biometrics.
    QVERIFY(!TaskRunner::run(settings.getTheme()));
    QVERIFY(!TaskRunner::run(settings.isBiometricEnabled()));
    TaskRunner::run(settings.setTheme(QStringLiteral("ThemeMode.dark")));
    TaskRunner::run(settings.setLanguage(QStringLiteral("ja")));
    QCOMPARE(TaskRunner::run(settings.getTheme()), std::optional<QString>(QStringLiteral("ThemeMode.dark")));
    QCOMPARE(TaskRunner::run(settings.getLanguage()), std::optional<QString>(QStringLiteral("ja")));
    // Once writes fail, setTheme lets the store's PreferencesError out.
    preferences.setFailWrites(true);
    QVERIFY_THROWS_EXCEPTION(PreferencesError, TaskRunner::run(settings.setTheme(QStringLiteral("ThemeMode.light"))));
}

QTEST_GUILESS_MAIN(StateHoldersTest)
#include "tst_state_holders.moc"
