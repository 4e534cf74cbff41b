/*
 * Drives a shown settings screen with the keyboard alone, over a real LocalBridgeService on an
 * ephemeral port whose vault stays locked. Tab from the language row must reach every settings row
 * within three rounds. Space on the bridge row must flip the bridge's enabled state and then flip
 * it back, with the PIN row following that state and focus staying on the bridge row across the
 * rebuild. Return on the import row must ask for a file once. The screen is closed and the bridge
 * disposed at the end.
 */
#include "core/DebugLog.h"
#include "features/settings/SettingsRow.h"
#include "features/settings/SettingsScreen.h"
#include "l10n/AppLocalizations.h"
#include "services/bridge/BridgeVaultAccess.h"
#include "services/bridge/LocalBridgeService.h"
#include "state/AppProviders.h"

#include "support/FakeClock.h"
#include "support/FakeLifecycleSource.h"
#include "support/FakeSecretClipboard.h"
#include "support/FakeShellSettings.h"
#include "support/FakeVaultAccess.h"
#include "support/InMemoryPreferences.h"
#include "support/InMemorySecureStore.h"
#include "support/TaskRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QSet>
#include <QTest>
#include <nlohmann/json.hpp>

namespace {

// A bridge vault that never unlocks and answers every request with an empty result; only the
// bridge's switch is exercised.
class LockedBridgeVault final : public BridgeVaultAccess {
public:
    bool isUnlocked() const override { return false; }
    QCoro::Task<QString> exportEnvelope() override { co_return QString(); }
    QCoro::Task<BridgeMergeResult> mergeEnvelope(QString) override { co_return BridgeMergeResult{}; }
    QCoro::Task<BridgeAssertionResult> signAssertion(nlohmann::ordered_json, QString, QString) override
    {
        co_return BridgeAssertionResult{};
    }
    void bumpVaultRefresh() override {}
};

// Empty biometric callbacks handed to the screen.
QCoro::Task<void> noKey()
{
    co_return;
}

QCoro::Task<void> noFlag(bool)
{
    co_return;
}

} // namespace

// The settings screen driven by the keyboard alone, in a shown window.
class SettingsKeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void tabReachesEveryRowSpaceTogglesEnterActivates();

private:
    FakeVaultAccess m_vault;
    FakeShellSettings m_settings;
    InMemoryPreferences m_preferences;
    FakeSecretClipboard m_clipboard;
    FakeLifecycleSource m_lifecycle;
    FakeClock m_clock;
};

void SettingsKeyboardTest::tabReachesEveryRowSpaceTogglesEnterActivates()
{
    AppProviders providers(AppProviders::Dependencies{m_preferences, m_settings, m_vault, m_clipboard, m_lifecycle,
                                                      m_clock, [](const QString &) { return 0; }});
    InMemorySecureStore bridgeKeychain;
    LockedBridgeVault bridgeVault;
    LocalBridgeService::Options options;
    options.port = 0; // an ephemeral port on 127.0.0.1
    LocalBridgeService bridge(bridgeKeychain, m_preferences, m_clock, bridgeVault, options);
    providers.setLocalBridgeFactory([&bridge] { return &bridge; });
    // The switch state is read from the bridge below, so the bridge must have finished starting.
    QVERIFY(QTest::qWaitFor([&] { return bridge.isInitialized(); }, 5000));

    // Counts requests for a file, since the picker returns none and so leaves no other trace.
    int filesAsked = 0;
    SettingsScreenModel::Windows windows;
    windows.askPassword = [](QString, QString, bool) -> QCoro::Task<std::optional<QString>> {
        // The inner coroutine lambda is called at once, so each request gets a fresh task that
        // resolves to no value.
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    };
    windows.pickImportFile = [&filesAsked](QString) -> QCoro::Task<std::optional<QString>> {
        ++filesAsked;
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    };
    SettingsScreen screen(providers, {&noKey, &noKey, &noFlag}, std::move(windows));
    screen.resize(700, 900);
    screen.show();
    QApplication::setActiveWindow(&screen);
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    // The first status checks rebuild the content once; the keys go to the rows shown after.
    QTest::qWait(200);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));

    // Tab from the first row visits every row once round.
    const QList<SettingsRow *> rows = screen.findChildren<SettingsRow *>();
    QVERIFY(rows.size() >= 6);
    screen.row(l->language())->setFocus(Qt::TabFocusReason);
    QSet<QString> reached;
    // Three times the row count of Tab presses covers a full cycle even when other widgets take
    // the focus in between. Only rows that have the focus are recorded.
    for (int i = 0; i < 3 * rows.size(); ++i) {
        if (auto *row = qobject_cast<SettingsRow *>(QApplication::focusWidget()))
            reached.insert(row->title());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Rows are matched by title, so a row rebuilt under the same title still counts as reached.
    for (SettingsRow *row : rows)
        QVERIFY2(reached.contains(row->title()), qPrintable(row->title()));

    // Space on the bridge row flips its switch, and flips it back.
    SettingsRow *bridgeRow = screen.row(l->localBridgeTitle());
    QVERIFY(bridgeRow);
    bridgeRow->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), bridgeRow);
    const bool wasOn = bridge.enabled();
    // The switch must show the bridge's state before the key is pressed.
    QCOMPARE(bridgeRow->findChild<QCheckBox *>()->isChecked(), wasOn);
    QTest::keyClick(bridgeRow, Qt::Key_Space);
    // The bridge's state changes asynchronously after the key, so it is polled.
    QVERIFY(QTest::qWaitFor([&] { return bridge.enabled() != wasOn; }, 5000));
    // The PIN row shows while the bridge is on.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The PIN row must exist exactly when the bridge is enabled, and the PIN itself must
            // be set in either case.
            return (screen.row(l->localBridgePinTitle()) != nullptr) == bridge.enabled() && !bridge.pin().isEmpty();
        },
        5000));
    // The rebuilt card keeps the focus on the row that was used.
    QVERIFY(QTest::qWaitFor(
        [&] {
            auto *focused = qobject_cast<SettingsRow *>(QApplication::focusWidget());
            return focused && focused->title() == l->localBridgeTitle();
        },
        5000));
    // The key goes to the widget that has the focus now, which the wait above showed is the bridge
    // row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return bridge.enabled() == wasOn; }, 5000));

    // Enter on the import row opens the file dialog.
    SettingsRow *importRow = screen.row(l->importVault());
    QVERIFY(importRow);
    importRow->setFocus(Qt::TabFocusReason);
    QTest::keyClick(importRow, Qt::Key_Return);
    // One call to pickImportFile shows that Return activated the import row.
    QVERIFY(QTest::qWaitFor([&] { return filesAsked == 1; }, 5000));

    // The screen is closed first, then the bridge is disposed, while both still exist in this
    // scope.
    screen.close();
    bridge.dispose();
}

QTEST_MAIN(SettingsKeyboardTest)
#include "tst_settings_keyboard.moc"
