#include "features/health/VaultHealthScan.h"
#include "features/health/VaultHealthSheet.h"
#include "l10n/LocalizationScope.h"
#include "support/LoopbackHttpServer.h"

#include <QFrame>
#include <QPushButton>
#include <QTest>

// The health report sheet as its scan changes it: each change rebuilds the sheet's body.
class VaultHealthSheetTest : public QObject {
    Q_OBJECT

private slots:
    void aScanRebuildsTheSheetInPlace();
};

void VaultHealthSheetTest::aScanRebuildsTheSheetInPlace()
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.body = "0000000000000000000000000000000000A:1\r\n";
        return response;
    });
    QWidget window;
    LocalizationScope localization{QLocale(QStringLiteral("en"))};
    localization.attach(&window);
    window.resize(600, 700);
    QList<VaultHealthEntry> entries;
    for (const char *password : {"hunter2", "hunter2", "Vx3#pL8!mN2@qR5w"}) {
        VaultItem item;
        item.id = item.title = QString::fromLatin1(password) + QString::number(entries.size());
        item.updatedAt = 1'700'000'000'000;
        entries << VaultHealthEntry{item, QString(), QString::fromLatin1(password)};
    }
    auto rate = [](const QString &p) { return p.size() < 8 ? PasswordStrength::weak : PasswordStrength::strong; };
    auto *sheet = new VaultHealthSheet(entries, rate, 1'700'000'000'000, QUrl(server.baseUrl()), 600, &window);
    window.show();
    const auto cards = [sheet] {
        int shown = 0;
        for (QFrame *card : sheet->findChildren<QFrame *>(QStringLiteral("Card")))
            shown += card->isVisibleTo(sheet) ? 1 : 0;
        return shown;
    };
    const int before = cards(); // the stat cards and the finding rows
    QVERIFY(before >= 3);
    QVERIFY(sheet->scanButton());
    // Starting the scan rebuilds the body (its nested rows included) while the button's click
    // is still being handled; each lookup rebuilds it again.
    sheet->scanButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(sheet->scan().hasScanned() && !sheet->scan().isScanning(), 20000);
    QCOMPARE(sheet->scan().checkedCount(), 3);
    // The rebuilt cards show once the event loop has run (a layout shows new children later),
    // and the replaced ones go then too.
    QTRY_COMPARE(cards(), before);
    QTRY_COMPARE(sheet->findChildren<QFrame *>(QStringLiteral("Card")).size(), before);
}

QTEST_MAIN(VaultHealthSheetTest)
#include "tst_vault_health_sheet.moc"
