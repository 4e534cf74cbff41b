#include "features/health/VaultHealthFindingList.h"
#include "features/health/VaultHealthScan.h"
#include "features/health/VaultHealthSheet.h"
#include "features/health/VaultHealthStatCard.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocalizationScope.h"
#include "support/LoopbackHttpServer.h"
#include "ui/AppTheme.h"
#include "ui/OverlayHost.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

// The health report sheet as its scan and the user change it: the sheet is built once and the
// scan's answers update it in place; its findings are painted rows, whatever their number.
class VaultHealthSheetTest : public QObject {
    Q_OBJECT

private slots:
    void aScanUpdatesTheSheetInPlace();
    void aRowClickNamesItsItem_data();
    void aRowClickNamesItsItem();
    void aRunningScanShowsItsProgressAndCanBeCancelled_data();
    void aRunningScanShowsItsProgressAndCanBeCancelled();
    void tenThousandFindingsAreRowsOfOneWidget();
    void theOpenedSheetIsTheReportAndARowClosesItForItsItem();
    void theKeyboardStaysInTheSheetThroughAScan_data();
    void theKeyboardStaysInTheSheetThroughAScan();
    void theCountsAndTheScoreShowInTheirColoursThroughAScan();
    void nothingFoundIsAllGoodUntilLookupsFail();
};

namespace {

constexpr qint64 kNow = 1'700'000'000'000;

QList<VaultHealthEntry> entriesOf(const QStringList &passwords, qint64 updatedAt = kNow)
{
    QList<VaultHealthEntry> entries;
    for (const QString &password : passwords) {
        VaultItem item;
        item.id = QStringLiteral("id-%1").arg(entries.size());
        item.title = QStringLiteral("Item %1").arg(entries.size());
        item.updatedAt = updatedAt;
        entries << VaultHealthEntry{item, entries.size() % 2 ? QStringLiteral("user") : QString(), password};
    }
    return entries;
}

PasswordStrength rateByLength(const QString &p)
{
    return p.size() < 8 ? PasswordStrength::weak : PasswordStrength::strong;
}

// Answers every range request with the suffixes of these passwords that fall in it, each
// breached `count` times.
LoopbackHttpServer::Response rangeAnswer(const LoopbackHttpServer::Request &request, const QStringList &passwords,
                                         int count)
{
    LoopbackHttpServer::Response response;
    const QByteArray prefix = request.path.mid(request.path.lastIndexOf('/') + 1).toUpper();
    for (const QString &password : passwords) {
        const QByteArray digest =
            QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
        if (digest.startsWith(prefix))
            response.body += digest.mid(5) + ':' + QByteArray::number(count) + "\r\n";
    }
    response.body += "0000000000000000000000000000000000A:1\r\n";
    return response;
}

struct Window {
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    Window()
    {
        localization.attach(&window);
        window.resize(600, 900);
    }
    const AppLocalizations &l() const { return *AppLocalizations::of(&window); }
    // The report of these passwords in the window, shown, that scans against the range server.
    VaultHealthSheet *showSheet(const QStringList &passwords, const LoopbackHttpServer &server)
    {
        auto *sheet =
            new VaultHealthSheet(entriesOf(passwords), rateByLength, kNow, QUrl(server.baseUrl()), 600, &window);
        window.show();
        return sheet;
    }
};

} // namespace

void VaultHealthSheetTest::aScanUpdatesTheSheetInPlace()
{
    const QStringList passwords{"hunter2", "hunter2", "Vx3#pL8!mN2@qR5w"};
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &r) { return rangeAnswer(r, passwords, 7); });
    Window w;
    auto *sheet = w.showSheet(passwords, server);
    QCOMPARE(sheet->sectionHeadings(), (QStringList{w.l().vaultHealthWeakSection(), w.l().vaultHealthReusedSection()}));
    QCOMPARE(sheet->findingList()->rowCount(), 4);
    QCOMPARE(sheet->securityScore(), 100 - 27 - 23); // 2 of 3 weak and reused
    QVERIFY(!sheet->scanProgress()->isVisibleTo(sheet));
    const int widgets = int(sheet->findChildren<QWidget *>().size());
    QPushButton *button = sheet->scanButton();

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), w.l().vaultHealthScanning());
    QTRY_VERIFY_WITH_TIMEOUT(sheet->scan().hasScanned() && !sheet->scan().isScanning(), 20000);
    QCOMPARE(sheet->scan().checkedCount(), 3);
    // The same button, now offering a rescan; the breached section first, with every entry.
    QCOMPARE(sheet->scanButton(), button);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), w.l().vaultHealthRescan(3));
    QCOMPARE(sheet->sectionHeadings(), (QStringList{w.l().vaultHealthBreachedSection(), w.l().vaultHealthWeakSection(),
                                                    w.l().vaultHealthReusedSection()}));
    QCOMPARE(sheet->findingList()->rowCount(), 7);
    QCOMPARE(sheet->securityScore(), 0);
    QVERIFY(!sheet->showsAllGood());
    QCOMPARE(int(sheet->findChildren<QWidget *>().size()), widgets);
}

void VaultHealthSheetTest::aRowClickNamesItsItem_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("itemId");
    // Weak: entries 0 and 1; reused: 0 and 1 again; old: none.
    QTest::newRow("first weak row") << 0 << "id-0";
    QTest::newRow("second weak row, with its username") << 1 << "id-1";
    QTest::newRow("last reused row") << 3 << "id-1";
}

void VaultHealthSheetTest::aRowClickNamesItsItem()
{
    QFETCH(int, row);
    QFETCH(QString, itemId);
    Window w;
    auto *sheet = new VaultHealthSheet(entriesOf({"hunter2", "hunter2", "Vx3#pL8!mN2@qR5w"}), rateByLength, kNow,
                                       QUrl(), 600, &w.window);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QStringList chosen;
    connect(sheet, &VaultHealthSheet::itemChosen, sheet, [&chosen](const VaultItem &item) { chosen << item.id; });
    VaultHealthFindingList *list = sheet->findingList();
    // Above the first row lies the first section's heading: no row there.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(chosen.size(), 0);
    const QRect rect = list->rowRect(row);
    QVERIFY(rect.isValid());
    QTest::mouseClick(list, Qt::LeftButton, {}, rect.center());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first(), itemId);
}

void VaultHealthSheetTest::aRunningScanShowsItsProgressAndCanBeCancelled_data()
{
    QTest::addColumn<int>("breachCount");
    QTest::newRow("the first answer a breach") << 2;
    // Most answers find nothing: those move the progress too.
    QTest::newRow("the first answer no breach") << 0;
}

void VaultHealthSheetTest::aRunningScanShowsItsProgressAndCanBeCancelled()
{
    QFETCH(int, breachCount);
    const QStringList passwords{"hunter2", "letmein1", "Vx3#pL8!mN2@qR5w"};
    // The first lookup answers at once, the second slowly: the scan is caught halfway.
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &r) {
        LoopbackHttpServer::Response response = rangeAnswer(r, passwords, breachCount);
        if (!r.path.endsWith(QCryptographicHash::hash("hunter2", QCryptographicHash::Sha1).toHex().left(5).toUpper()))
            response.trickleMs = 20;
        return response;
    });
    Window w;
    auto *sheet = w.showSheet(passwords, server);
    QTest::mouseClick(sheet->scanButton(), Qt::LeftButton);
    QVERIFY(sheet->scanProgress()->isVisibleTo(sheet));
    QVERIFY(sheet->cancelButton()->isVisibleTo(sheet));
    QCOMPARE(sheet->cancelButton()->text(), w.l().cancel());
    QCOMPARE(sheet->scanProgress()->maximum(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(sheet->scanProgress()->value(), 1, 10000);
    QTRY_COMPARE(server.requests().size(), 2);

    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QVERIFY(!sheet->scan().isScanning());
    QVERIFY(!sheet->scan().hasScanned());
    QVERIFY(!sheet->scanProgress()->isVisibleTo(sheet));
    QVERIFY(sheet->scanButton()->isEnabled());
    QCOMPARE(sheet->scanButton()->text(), w.l().vaultHealthStartScan());
    // What the first lookup found stays; the slow answer is dropped and no third lookup is made.
    QCOMPARE(sheet->sectionHeadings().value(0) == w.l().vaultHealthBreachedSection(), breachCount > 0);
    QTest::qWait(2500);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(sheet->scan().breachCounts().size(), breachCount > 0 ? 1 : 0);
    QCOMPARE(sheet->scan().checkedCount(), 1);
    // A breach found halfway weighs against all three entries, not against the one lookup that
    // answered: 100 - 26.7 (two weak) - 16.7, where the answered lookup alone would give 23.
    QCOMPARE(sheet->securityScore(), breachCount > 0 ? 57 : 73);
}

void VaultHealthSheetTest::tenThousandFindingsAreRowsOfOneWidget()
{
    QStringList passwords;
    for (int i = 0; i < 10000; ++i)
        passwords << (i % 2 ? QStringLiteral("short%1").arg(i % 50) : QStringLiteral("LongUnique#%1").arg(i));
    Window w;
    // Every entry older than a year, half of them weak, those also reused.
    auto *sheet = new VaultHealthSheet(entriesOf(passwords, kNow - 2 * 31'536'000'000LL), rateByLength, kNow, QUrl(),
                                       600, &w.window);
    w.window.show();
    QCOMPARE(sheet->analysis().oldCount(), 10000);
    QCOMPARE(sheet->findingList()->rowCount(), 5000 + 5000 + 10000);
    QVERIFY(sheet->findChildren<QWidget *>().size() < 100);
    const QRect last = sheet->findingList()->rowRect(19999);
    QCOMPARE(last.bottom() + 1 + VaultHealthFindingList::kRowGap, sheet->findingList()->height());
}

void VaultHealthSheetTest::theOpenedSheetIsTheReportAndARowClosesItForItsItem()
{
    Window w;
    auto *overlay = new OverlayHost(&w.window);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QStringList opened;
    VaultHealthSheet *sheet =
        VaultHealthSheet::show(&w.window, entriesOf({"hunter2", "hunter2", "Vx3#pL8!mN2@qR5w"}), rateByLength, kNow,
                               QUrl(), [&opened](const VaultItem &item) { opened << item.id; });
    QVERIFY(sheet);
    QCOMPARE(overlay->modalCount(), 1);
    QVERIFY(sheet->isVisible());
    // Made in its sheet, it found the window's texts: the whole report, as when made anywhere.
    QCOMPARE(sheet->sectionHeadings(), (QStringList{w.l().vaultHealthWeakSection(), w.l().vaultHealthReusedSection()}));
    QCOMPARE(sheet->scanButton()->text(), w.l().vaultHealthStartScan());
    QCOMPARE(sheet->securityScore(), 100 - 27 - 23);
    QCoreApplication::processEvents();
    VaultHealthFindingList *list = sheet->findingList();
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center());
    QCOMPARE(opened, QStringList{QStringLiteral("id-1")});
    QCOMPARE(overlay->modalCount(), 0);
}

void VaultHealthSheetTest::theKeyboardStaysInTheSheetThroughAScan_data()
{
    QTest::addColumn<int>("startKey");
    QTest::addColumn<bool>("cancelWithReturn"); // else the scan runs to its end
    QTest::newRow("Space starts, the scan ends") << int(Qt::Key_Space) << false;
    QTest::newRow("Return starts, the scan ends") << int(Qt::Key_Return) << false;
    QTest::newRow("Space starts, Return on cancel stops it") << int(Qt::Key_Space) << true;
}

void VaultHealthSheetTest::theKeyboardStaysInTheSheetThroughAScan()
{
    QFETCH(int, startKey);
    QFETCH(bool, cancelWithReturn);
    const QStringList passwords{"hunter2", "letmein1", "Vx3#pL8!mN2@qR5w"};
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &r) {
        LoopbackHttpServer::Response response = rangeAnswer(r, passwords, 1);
        response.trickleMs = 10;
        return response;
    });
    Window w;
    // What lies behind the sheet and takes the keyboard: the window's tabs and list.
    auto *behind = new QPushButton(QStringLiteral("Vault"), &w.window);
    behind->setFocusPolicy(Qt::StrongFocus);
    auto *overlay = new OverlayHost(&w.window);
    w.window.show();
    QApplication::setActiveWindow(&w.window);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    behind->setFocus(Qt::OtherFocusReason);
    VaultHealthSheet *sheet = VaultHealthSheet::show(&w.window, entriesOf(passwords), rateByLength, kNow,
                                                     QUrl(server.baseUrl()), [](const VaultItem &) {});
    QVERIFY(sheet);
    const auto inSheet = [&] {
        QWidget *focused = QApplication::focusWidget();
        return focused && sheet->isAncestorOf(focused);
    };
    sheet->scanButton()->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), sheet->scanButton());

    QTest::keyClick(sheet->scanButton(), Qt::Key(startKey));
    // Return presses the button as a click would, shortly after.
    QTRY_VERIFY(sheet->scan().isScanning());
    QVERIFY(!sheet->scanButton()->isEnabled());
    // The disabled button hands the keyboard to the one that stops the scan.
    QCOMPARE(QApplication::focusWidget(), sheet->cancelButton());
    if (cancelWithReturn) {
        QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
        QTRY_VERIFY(!sheet->scan().isScanning());
        QVERIFY(!sheet->scan().hasScanned());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sheet->scan().hasScanned(), 10000);
    }
    // Back on the scan button once the cancel button hides.
    QVERIFY(!sheet->cancelButton()->isVisible());
    QVERIFY(inSheet());
    QCOMPARE(QApplication::focusWidget(), sheet->scanButton());
    // Right, Tab and Backtab go round the sheet's own controls, never to what lies behind it;
    // Escape closes it, and the keyboard goes back there.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Down}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY2(inSheet(),
                 qPrintable(QStringLiteral("after key %1: %2")
                                .arg(key)
                                .arg(QApplication::focusWidget()
                                         ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                         : QStringLiteral("no focus"))));
    }
    QCOMPARE(overlay->modalCount(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(overlay->modalCount(), 0);
    QCOMPARE(QApplication::focusWidget(), behind);
}

void VaultHealthSheetTest::theCountsAndTheScoreShowInTheirColoursThroughAScan()
{
    // Styled as the application styles itself; the plain style comes back for any test after.
    AppTheme::apply(false);
    const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    const QStringList passwords{"hunter2", "hunter2", "Vx3#pL8!mN2@qR5w"};
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &r) { return rangeAnswer(r, passwords, 7); });
    Window w;
    auto *sheet = w.showSheet(passwords, server);
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    QStringList numbers, labels;
    for (const VaultHealthStatCard *card : sheet->findChildren<VaultHealthStatCard *>()) {
        numbers << card->number();
        labels << card->label();
        QVERIFY(card->height() >= card->sizeHint().height());
    }
    QCOMPARE(numbers, (QStringList{"2", "2", "0"}));
    QCOMPARE(labels, (QStringList{w.l().vaultHealthWeak(), w.l().vaultHealthReused(), w.l().vaultHealthOld()}));

    auto *score = sheet->findChild<QLabel *>(QStringLiteral("HealthScore"));
    QVERIFY(score);
    QCOMPARE(score->text(), QStringLiteral("50 / 100"));
    QCOMPARE(score->palette().color(QPalette::WindowText), QColor(VaultHealthAnalysis::scoreColor(50)));
    QTest::mouseClick(sheet->scanButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->scan().hasScanned() && !sheet->scan().isScanning(), 20000);
    // Every entry breached: the score falls to 0 and turns from amber to red.
    QCOMPARE(score->text(), QStringLiteral("0 / 100"));
    QCOMPARE(score->palette().color(QPalette::WindowText), QColor(VaultHealthAnalysis::scoreColor(0)));
}

void VaultHealthSheetTest::nothingFoundIsAllGoodUntilLookupsFail()
{
    // Strong, unique and recent: no finding, but every range lookup fails.
    const QStringList passwords{"Vx3#pL8!mN2@qR5w", "Qz9$kT4^bH7&cJ1e"};
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.status = 503;
        response.reason = "Service Unavailable";
        return response;
    });
    Window w;
    auto *sheet = w.showSheet(passwords, server);
    const auto shownText = [sheet](const QString &text) {
        for (const QLabel *label : sheet->findChildren<QLabel *>()) {
            if (label->text() == text && label->isVisibleTo(sheet))
                return true;
        }
        return false;
    };
    QVERIFY(sheet->showsAllGood());
    QVERIFY(shownText(w.l().vaultHealthAllGood()));
    QVERIFY(sheet->uncheckedNotice().isEmpty());

    QTest::mouseClick(sheet->scanButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->scan().hasScanned() && !sheet->scan().isScanning(), 20000);
    QCOMPARE(sheet->scan().failedCount(), 2);
    // Lookups that failed are no proof of safety: the notice says so and the all-good view goes.
    QCOMPARE(sheet->uncheckedNotice(), w.l().vaultHealthUncheckedCount(2));
    QVERIFY(shownText(w.l().vaultHealthUncheckedCount(2)));
    QVERIFY(!sheet->showsAllGood());
    QVERIFY(!shownText(w.l().vaultHealthAllGood()));
}

QTEST_MAIN(VaultHealthSheetTest)
#include "tst_vault_health_sheet.moc"
