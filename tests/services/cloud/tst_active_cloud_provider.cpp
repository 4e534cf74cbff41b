/*
 * Tests how the active cloud provider is kept in preferences and in the notifier's state.
 * loadSaved turns a stored value into a provider only when it is a string that exactly matches an
 * enum name; anything else gives none. A new notifier starts with no state and fills it later from
 * preferences, emitting stateChanged when it does. select updates the state and writes the
 * preference, or removes it when given none. A select made before that load finishes is not
 * overwritten, and a failing write still changes the state before PreferencesError reaches the
 * caller.
 */
#include "platform/PreferencesStore.h"
#include "services/cloud/ActiveCloudProviderNotifier.h"
#include "support/InMemoryPreferences.h"

#include <QSignalSpy>
#include <QTest>

class ActiveCloudProviderTest : public QObject {
    Q_OBJECT

private slots:
    void loadSaved_data();
    void loadSaved();
    void stateIsNoneUntilLoaded();
    void selectStoresAndRemoves();
    void selectionBeforeLoadIsKept();
    void failedWriteStillSetsState();
};

void ActiveCloudProviderTest::loadSaved_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::newRow("nothing") << QVariant() << -1;
    QTest::newRow("googleDrive") << QVariant(QStringLiteral("googleDrive")) << int(CloudProvider::googleDrive);
    QTest::newRow("oneDrive") << QVariant(QStringLiteral("oneDrive")) << int(CloudProvider::oneDrive);
    QTest::newRow("iCloud") << QVariant(QStringLiteral("iCloud")) << int(CloudProvider::iCloud);
    // The match is case-sensitive, and display names or non-string values give none.
    QTest::newRow("other case") << QVariant(QStringLiteral("onedrive")) << -1;
    QTest::newRow("display name") << QVariant(QStringLiteral("Google Drive")) << -1;
    QTest::newRow("not a text") << QVariant(true) << -1;
}

void ActiveCloudProviderTest::loadSaved()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    InMemoryPreferences preferences;
    // Strings are stored as strings, other valid values as bools, and an invalid QVariant stores
    // nothing.
    if (stored.typeId() == QMetaType::QString)
        preferences.setString(ActiveCloudProviderNotifier::kPreferenceKey, stored.toString());
    else if (stored.isValid())
        preferences.setBool(ActiveCloudProviderNotifier::kPreferenceKey, stored.toBool());
    const auto result = ActiveCloudProviderNotifier::loadSaved(preferences);
    // nullopt is mapped to -1 so it can be compared with the expected column.
    QCOMPARE(result ? int(*result) : -1, expected);
}

void ActiveCloudProviderTest::stateIsNoneUntilLoaded()
{
    InMemoryPreferences preferences;
    // The literal key has to equal kPreferenceKey for the notifier to find it.
    preferences.setString(QStringLiteral("active_cloud_provider"), QStringLiteral("iCloud"));
    ActiveCloudProviderNotifier notifier(preferences);
    QSignalSpy changed(&notifier, &ActiveCloudProviderNotifier::stateChanged);
    // State is empty right after construction; the saved value arrives later with stateChanged,
    // within 1000 ms.
    QVERIFY(!notifier.state());
    QVERIFY(changed.wait(1000));
    QCOMPARE(notifier.state(), std::optional(CloudProvider::iCloud));
}

void ActiveCloudProviderTest::selectStoresAndRemoves()
{
    InMemoryPreferences preferences;
    ActiveCloudProviderNotifier notifier(preferences);
    QSignalSpy changed(&notifier, &ActiveCloudProviderNotifier::stateChanged);
    notifier.select(CloudProvider::oneDrive);
    // Counted without waiting, so select emits stateChanged synchronously.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(preferences.getString(QStringLiteral("active_cloud_provider")), std::optional(QStringLiteral("oneDrive")));
    QCOMPARE(ActiveCloudProviderNotifier::loadSaved(preferences), std::optional(CloudProvider::oneDrive));
    notifier.select(std::nullopt);
    QVERIFY(!notifier.state());
    // Selecting none removes the key instead of writing an empty value.
    QVERIFY(!preferences.values().contains(QStringLiteral("active_cloud_provider")));
    QVERIFY(!ActiveCloudProviderNotifier::loadSaved(preferences));
}

void ActiveCloudProviderTest::selectionBeforeLoadIsKept()
{
    InMemoryPreferences preferences;
    preferences.setString(QStringLiteral("active_cloud_provider"), QStringLiteral("googleDrive"));
    ActiveCloudProviderNotifier notifier(preferences);
    notifier.select(std::nullopt);
    // The wait lets the pending load run; it must not replace the none chosen before it.
    QTest::qWait(10);
    QVERIFY(!notifier.state());
}

void ActiveCloudProviderTest::failedWriteStillSetsState()
{
    InMemoryPreferences preferences;
    ActiveCloudProviderNotifier notifier(preferences);
    preferences.setFailWrites(true);
    // The write throws, yet the state below has already changed to googleDrive.
    QVERIFY_THROWS_EXCEPTION(PreferencesError, notifier.select(CloudProvider::googleDrive));
    QCOMPARE(notifier.state(), std::optional(CloudProvider::googleDrive));
}

QTEST_GUILESS_MAIN(ActiveCloudProviderTest)
#include "tst_active_cloud_provider.moc"
