/*
 * Runs a real LocalBridgeService on a port picked by this run and checks the bridge card of the
 * settings screen in two cases. In one, the port is free and the bridge listens; in the other, a
 * plain QTcpServer holds the port. While listening, the card shows the port and a PIN row with the
 * bridge's PIN, and copying puts that PIN on the fake clipboard. While the port is taken, the
 * switch stays on and the subtitle names the port in use. The PIN is then in no label, tool tip or
 * accessible name, is not copied, and shareablePin returns empty.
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

#include <QCheckBox>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

// A bridge vault that always reports locked and answers every request with an empty result; the
// card only needs the bridge to start.
class IdleBridgeVault final : public BridgeVaultAccess {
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

// Empty biometric callbacks for the screen; nothing in the card check calls them.
QCoro::Task<void> noBridgeCardKey()
{
    co_return;
}

QCoro::Task<void> noBridgeCardFlag(bool)
{
    co_return;
}

// Every text the screen shows, labels and tool tips alike.
QStringList shownTexts(const QWidget &screen)
{
    QStringList texts;
    for (const QLabel *label : screen.findChildren<QLabel *>())
        texts << label->text();
    // Every widget is scanned, not only labels, so a PIN placed in a tool tip or accessible name
    // would also be caught.
    for (const QWidget *widget : screen.findChildren<QWidget *>())
        texts << widget->toolTip() << widget->accessibleName();
    return texts;
}

} // namespace

// The settings card of the browser bridge: it shows and hands out the PIN only while the bridge
// itself listens on its port, never while another program holds it.
class SettingsBridgeCardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void pinOnlyWhileTheBridgeListens_data();
    void pinOnlyWhileTheBridgeListens();

private:
    FakeVaultAccess m_vault;
    FakeShellSettings m_settings;
    InMemoryPreferences m_preferences;
    FakeSecretClipboard m_clipboard;
    FakeLifecycleSource m_lifecycle;
    FakeClock m_clock;
};

void SettingsBridgeCardTest::pinOnlyWhileTheBridgeListens_data()
{
    QTest::addColumn<bool>("squatted");
    QTest::newRow("another program holds the port") << true;
    QTest::newRow("the bridge listens") << false;
}

void SettingsBridgeCardTest::pinOnlyWhileTheBridgeListens()
{
    QFETCH(bool, squatted);
    // A free port of this run's own, held by a plain listener when the port is to be taken.
    auto squatter = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port; reading it back gives a port this run can hand to
    // the bridge.
    QVERIFY(squatter->listen(QHostAddress::LocalHost, 0));
    const quint16 port = squatter->serverPort();
    // Dropping the listener frees the port before the bridge starts, so only the squatted case
    // keeps it held.
    if (!squatted)
        squatter.reset();

    AppProviders providers(AppProviders::Dependencies{m_preferences, m_settings, m_vault, m_clipboard, m_lifecycle,
                                                      m_clock, [](const QString &) { return 0; }});
    InMemorySecureStore bridgeKeychain;
    IdleBridgeVault bridgeVault;
    LocalBridgeService::Options options;
    options.port = port;
    LocalBridgeService bridge(bridgeKeychain, m_preferences, m_clock, bridgeVault, options);
    // The factory returns this stack instance rather than creating one, so the screen reads the
    // same bridge the test inspects.
    providers.setLocalBridgeFactory([&bridge] { return &bridge; });
    // Bridge startup is asynchronous, and the checks below need it to have tried its port.
    QVERIFY(QTest::qWaitFor([&] { return bridge.isInitialized(); }, 5000));
    QVERIFY(bridge.enabled());
    QCOMPARE(bridge.isListening(), !squatted);
    const QString pin = bridge.pin();
    // A PIN of full length exists even when the bridge cannot listen, which gives the hiding
    // checks below something to hide.
    QCOMPARE(pin.size(), LocalBridgeService::kPinLength);

    SettingsScreenModel::Windows windows;
    SettingsScreen screen(providers, {&noBridgeCardKey, &noBridgeCardKey, &noBridgeCardFlag}, std::move(windows));
    screen.resize(700, 900);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    SettingsRow *bridgeRow = nullptr;
    // The row appears only after the screen's first asynchronous updates, so its lookup is polled.
    QVERIFY(QTest::qWaitFor([&] { return (bridgeRow = screen.row(l->localBridgeTitle())) != nullptr; }, 5000));

    if (squatted) {
        // The switch stays on, the card says why nothing listens, and the PIN is nowhere.
        QVERIFY(bridgeRow->findChild<QCheckBox *>()->isChecked());
        QCOMPARE(bridgeRow->subtitle(), l->localBridgePortInUse(port));
        QVERIFY(bridgeRow->subtitle().contains(QStringLiteral("Port in use")));
        QVERIFY(!screen.row(l->localBridgePinTitle()));
        QVERIFY(!screen.findChild<QToolButton *>(QStringLiteral("CopyPin")));
        for (const QString &text : shownTexts(screen))
            QVERIFY2(!text.contains(pin), qPrintable(text));
        // The copy is asked of the model directly, since no copy button exists; it must still put
        // nothing on the clipboard.
        TaskRunner::run(screen.model().copyBridgePin());
        QVERIFY(m_clipboard.copies.isEmpty());
        // What the other program would be handed: nothing.
        QVERIFY(bridge.shareablePin().isEmpty());
    } else {
        QCOMPARE(bridgeRow->subtitle(), l->localBridgeSubtitle(port));
        SettingsRow *pinRow = screen.row(l->localBridgePinTitle());
        QVERIFY(pinRow);
        QCOMPARE(pinRow->subtitle(), pin);
        TaskRunner::run(screen.model().copyBridgePin());
        QCOMPARE(m_clipboard.copies, QStringList{pin});
    }
    // The clipboard fake is a member shared by both data rows, so its copies are cleared before
    // the next row.
    m_clipboard.copies.clear();
}

QTEST_MAIN(SettingsBridgeCardTest)
#include "tst_settings_bridge_card.moc"
