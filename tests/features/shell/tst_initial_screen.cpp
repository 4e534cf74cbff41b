#include "core/DebugLog.h"
#include "features/auth/AccessErrors.h"
#include "features/shell/InitialScreen.h"
#include "l10n/AppLocalizations.h"
#include "platform/SecureStore.h"
#include "support/ShellFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

// The screen of a first check that could not read the keychain: its whole message, a retry
// button that says what it does, and a retry that checks again.
class InitialScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { DebugLog::silence(); }
    void lockedKeychainMessageIsWholeAndRetryChecksAgain_data();
    void lockedKeychainMessageIsWholeAndRetryChecksAgain();
};

void InitialScreenTest::lockedKeychainMessageIsWholeAndRetryChecksAgain_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    for (const char *language : {"en", "de", "ar", "ur", "ja"}) {
        QTest::addRow("%s, 420", language) << QString::fromLatin1(language) << 420;
        QTest::addRow("%s, 960", language) << QString::fromLatin1(language) << 960;
    }
}

void InitialScreenTest::lockedKeychainMessageIsWholeAndRetryChecksAgain()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    ShellFixture f;
    f.settings.language = language;
    f.vault.firstLaunch = false;
    f.vault.failNext = std::make_exception_ptr(SecureStoreLockedError());
    f.start(false, QSize(width, 640), false);
    QTRY_VERIFY(f.providers->auth().initialCheckFailed());
    auto *screen = f.screen<InitialScreen>();
    QVERIFY(screen);
    auto *message = screen->findChild<QLabel *>(QStringLiteral("InitialCheckMessage"));
    auto *retry = screen->findChild<QPushButton *>(QStringLiteral("InitialCheckRetry"));
    QVERIFY(message && retry);
    QTRY_VERIFY(message->isVisible() && retry->isVisible());
    QCoreApplication::processEvents();

    QCOMPARE(message->text(), AccessErrors::keychainLocked());
    // Every line whole: the label is as tall as its wrapped text needs, inside the window.
    QVERIFY2(
        message->height() >= message->heightForWidth(message->width()),
        qPrintable(QStringLiteral("%1 < %2").arg(message->height()).arg(message->heightForWidth(message->width()))));
    const QRect messageOnWindow(message->mapTo(f.root.get(), QPoint()), message->size());
    QVERIFY(f.root->rect().contains(messageOnWindow));
    // The button says what it does, and lies below the message.
    QCOMPARE(retry->text(), lookupAppLocalizations(language)->pairingRetry());
    QVERIFY(retry->width() >= retry->sizeHint().width());
    QVERIFY(retry->mapTo(f.root.get(), QPoint()).y() > messageOnWindow.bottom());

    QTest::mouseClick(retry, Qt::LeftButton, {}, retry->rect().center());
    QTRY_COMPARE(f.providers->auth().state(), AuthState::locked);
    QVERIFY(!f.providers->auth().initialCheckFailed());
}

QTEST_MAIN(InitialScreenTest)
#include "tst_initial_screen.moc"
