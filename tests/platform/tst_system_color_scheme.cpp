#include "platform/SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr auto kService = "org.freedesktop.portal.Desktop";
constexpr auto kPath = "/org/freedesktop/portal/desktop";

// The desktop portal's Settings interface, as much of it as the colour scheme reads.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;
    bool doubleWrapped = true;

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // Older portals wrap the value in a second variant.
        const QVariant value = QVariant::fromValue(colorScheme);
        return doubleWrapped ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace

// The system colour scheme read from a fake desktop portal on the private session bus: the
// value at start and every later change while the program runs.
class SystemColorSchemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsThePortal_data();
    void followsThePortal();

private:
    QDBusConnection m_portalBus{QString()};
    FakePortalSettings m_portal;
};

void SystemColorSchemeTest::initTestCase()
{
    // A connection of its own, as the real portal is another process.
    m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    if (!m_portalBus.isConnected())
        QSKIP("no session bus");
    if (m_portalBus.interface()->isServiceRegistered(QLatin1String(kService)))
        QSKIP("a real desktop portal runs on this bus");
    QVERIFY(m_portalBus.registerObject(QLatin1String(kPath), &m_portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(m_portalBus.registerService(QLatin1String(kService)));
}

void SystemColorSchemeTest::cleanupTestCase()
{
    m_portalBus.unregisterService(QLatin1String(kService));
    m_portalBus.unregisterObject(QLatin1String(kPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

void SystemColorSchemeTest::followsThePortal_data()
{
    QTest::addColumn<uint>("atStart");
    QTest::addColumn<bool>("doubleWrapped");
    QTest::addColumn<QString>("changedKey");
    QTest::addColumn<uint>("changedTo");
    QTest::addColumn<bool>("darkAfter");
    QTest::newRow("light to dark") << 2u << true << "color-scheme" << 1u << true;
    QTest::newRow("dark to light") << 1u << true << "color-scheme" << 2u << false;
    QTest::newRow("dark to light, single variant") << 1u << false << "color-scheme" << 2u << false;
    QTest::newRow("dark, then no preference: the palette (light)") << 1u << true << "color-scheme" << 0u << false;
    QTest::newRow("another key changes nothing") << 1u << true << "accent-color" << 2u << true;
}

void SystemColorSchemeTest::followsThePortal()
{
    QFETCH(uint, atStart);
    QFETCH(bool, doubleWrapped);
    QFETCH(QString, changedKey);
    QFETCH(uint, changedTo);
    QFETCH(bool, darkAfter);
    m_portal.colorScheme = atStart;
    m_portal.doubleWrapped = doubleWrapped;

    SystemColorScheme scheme;
    QSignalSpy changes(&scheme, &SystemColorScheme::changed);
    // The offscreen palette is light, so a dark start shows up as a change.
    const bool darkAtStart = atStart == 1;
    QTRY_VERIFY(scheme.isSettled());
    QCOMPARE(scheme.prefersDark(), darkAtStart);
    changes.clear();

    auto announce = [&] {
        emit m_portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), changedKey,
                                     QDBusVariant(QVariant::fromValue(changedTo)));
    };
    if (darkAfter != darkAtStart) {
        // One announcement, the first this object hears of: it must not be lost.
        announce();
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes.first().first().toBool(), darkAfter);
    } else {
        announce();
        QTest::qWait(300);
        QCOMPARE(changes.size(), 0);
    }
    QCOMPARE(scheme.prefersDark(), darkAfter);
}

QTEST_MAIN(SystemColorSchemeTest)
#include "tst_system_color_scheme.moc"
