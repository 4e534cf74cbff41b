/*
 * Runs FprintdBiometricPrompt against fake fprintd manager and device objects. The fakes are
 * exported on a separately named connection to the session bus, while each prompt uses the default
 * session connection. Before each test, init resets the fakes' shared state: a device is present,
 * one finger is enrolled, a single verify-match status is queued, claims are allowed and the
 * reader is free. This keeps one test's changes from leaking into the next. The tests cover
 * support queries, verification outcomes, a busy reader, the time limit, cancels and a
 * disconnected bus. They check that the device's claim is released afterwards.
 */
#include "platform/FprintdBiometricPrompt.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QTimer>

using TaskRunner::run;

namespace {
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
}

// A fake fprintd on the private session bus, on a connection of its own.
class FakeFprintdManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    bool hasDevice = true;
public slots:
    QDBusObjectPath GetDefaultDevice()
    {
        // sendErrorReply makes QtDBus reply with this error, and the path returned below is then
        // not sent.
        if (!hasDevice)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices available"));
        return QDBusObjectPath(kDevicePath);
    }
};

class FakeFprintdDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    explicit FakeFprintdDevice(QDBusConnection bus) : m_bus(bus) {}
    QStringList enrolled{QStringLiteral("right-index-finger")};
    QStringList statuses{QStringLiteral("verify-match")};
    bool claimed = false;
    int claims = 0;
    bool failClaim = false;
public slots:
    void Claim(const QString &)
    {
        ++claims;
        // A second Claim while already claimed also fails as busy. A prompt that kept the reader
        // claimed would therefore fail its next authentication.
        if (failClaim || claimed) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"), QStringLiteral("busy"));
            return;
        }
        claimed = true;
    }
    void Release() { claimed = false; }
    QStringList ListEnrolledFingers(const QString &)
    {
        if (enrolled.isEmpty())
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"), QStringLiteral("none"));
        return enrolled;
    }
    void VerifyStart(const QString &)
    {
        // Statuses arrive after the call returns, the last one final.
        QTimer::singleShot(10, this, [this] {
            for (int i = 0; i < statuses.size(); ++i) {
                QDBusMessage signal = QDBusMessage::createSignal(
                    kDevicePath, QStringLiteral("net.reactivated.Fprint.Device"), QStringLiteral("VerifyStatus"));
                signal << statuses[i] << (i == statuses.size() - 1);
                m_bus.send(signal);
            }
        });
    }
    void VerifyStop() {}

private:
    QDBusConnection m_bus;
};

class TestFprintdBiometricPrompt : public QObject {
    Q_OBJECT

private:
    // The fakes own the fprintd service name on this connection of their own, apart from the
    // default session connection that the prompts call through.
    QDBusConnection serviceBus{
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fprintd"))};
    FakeFprintdManager manager;
    FakeFprintdDevice *device = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(serviceBus.isConnected());
        device = new FakeFprintdDevice(serviceBus);
        QVERIFY(serviceBus.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerObject(kDevicePath, device, QDBusConnection::ExportAllSlots));
        QVERIFY(serviceBus.registerService(QStringLiteral("net.reactivated.Fprint")));
    }
    void cleanupTestCase() { delete device; }

    void init()
    {
        manager.hasDevice = true;
        device->enrolled = QStringList{QStringLiteral("right-index-finger")};
        device->statuses = QStringList{QStringLiteral("verify-match")};
        device->failClaim = false;
        device->claimed = false;
    }

    void supportFollowsTheDevice()
    {
        FprintdBiometricPrompt prompt(QDBusConnection::sessionBus());
        QVERIFY(run(prompt.isDeviceSupported()));
        QVERIFY(run(prompt.canCheckBiometrics()));
        QVERIFY(run(prompt.hasEnrolledBiometrics()));
        device->enrolled.clear();
        QVERIFY(!run(prompt.hasEnrolledBiometrics()));
        manager.hasDevice = false;
        QVERIFY(!run(prompt.isDeviceSupported()));
        QVERIFY(!run(prompt.canCheckBiometrics()));
        // With no device, authenticate is expected to throw BiometricPromptError rather than
        // return false.
        QVERIFY_THROWS_EXCEPTION(BiometricPromptError, run(prompt.authenticate("Unlock Drennvale", {})));
    }

    void verification_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("match") << QStringList{"verify-match"} << "true";
        QTest::newRow("retry then match") << QStringList{"verify-retry-scan", "verify-match"} << "true";
        QTest::newRow("no match") << QStringList{"verify-no-match"} << "false";
        QTest::newRow("disconnected") << QStringList{"verify-disconnected"} << "error";
    }

    void verification()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, outcome);
        device->statuses = statuses;
        FprintdBiometricPrompt prompt(QDBusConnection::sessionBus());
        if (outcome == "error") {
            QVERIFY_THROWS_EXCEPTION(BiometricPromptError, run(prompt.authenticate("Unlock Drennvale", {})));
        } else {
            // Rows "match" and "retry then match" expect true, and "no match" expects false,
            // because outcome is compared as text.
            QCOMPARE(run(prompt.authenticate("Unlock Drennvale", {})), outcome == "true");
        }
        QVERIFY(!device->claimed); // released on every path
    }

    void busyReaderIsAnError()
    {
        device->failClaim = true;
        FprintdBiometricPrompt prompt(QDBusConnection::sessionBus());
        QVERIFY_THROWS_EXCEPTION(BiometricPromptError, run(prompt.authenticate("Unlock Drennvale", {})));
    }

    // A check that no finger answers ends by the time limit or by a cancel, either while the
    // reader waits or while it is being claimed, and the reader is released every time.
    void waitEndsWithoutAFinger_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("time limit") << "time limit";
        QTest::newRow("cancel while waiting") << "cancel while waiting";
        QTest::newRow("cancel before the claim") << "cancel at once";
    }

    void waitEndsWithoutAFinger()
    {
        QFETCH(QString, ending);
        device->statuses.clear(); // the reader never reports
        // Only the "time limit" row gets a 200 ms limit. The cancel rows use 60000 ms, so within
        // the 10000 ms run below only the cancel can end the wait.
        const int limit = ending == "time limit" ? 200 : 60000;
        FprintdBiometricPrompt prompt(QDBusConnection::sessionBus(), limit);
        auto check = prompt.authenticate("Unlock Drennvale", {});
        // The cancel comes before control returns to the event loop, so it comes before the claim
        // has been answered.
        if (ending == "cancel at once") {
            prompt.cancel();
        } else if (ending != "time limit") {
            // The test waits for the fake to see the claim before it cancels, so the cancel lands
            // during verification rather than before it.
            QTRY_VERIFY(device->claimed);
            QTest::qWait(50); // the verification has started and waits
            prompt.cancel();
        }
        // Every ending, whether by the time limit or by a cancel, is expected to give false rather
        // than throw.
        QCOMPARE(run(std::move(check), 10000), false);
        QVERIFY(!device->claimed);
    }

    void noServiceMeansNotSupported()
    {
        // A connection name that was never opened gives a disconnected QDBusConnection. The prompt
        // is expected to report no support rather than throw.
        FprintdBiometricPrompt prompt(QDBusConnection(QStringLiteral("not-connected")));
        QVERIFY(!run(prompt.isDeviceSupported()));
    }
};

QTEST_GUILESS_MAIN(TestFprintdBiometricPrompt)
#include "tst_fprintd_biometric_prompt.moc"
