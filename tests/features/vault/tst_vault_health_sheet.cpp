#include "features/vault/VaultHealthScan.h"
#include "features/vault/VaultHealthSheet.h"
#include "l10n/LocalizationScope.h"
#include "support/LoopbackHttpServer.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

// The health report's sheet as it redraws itself through a breach scan (range server on loopback).
class VaultHealthSheetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        scope = std::make_unique<LocalizationScope>(QLocale(QStringLiteral("en")));
        scope->attach(&root);
    }
    void redrawsThroughAScanAndAfterIt();

private:
    static constexpr qint64 kNow = 1'700'000'000'000;
    static VaultHealthEntry entry(const QString &id, const QString &password)
    {
        VaultItem item;
        item.id = id;
        item.title = id;
        item.updatedAt = kNow;
        return {item, QString(), password};
    }
    QWidget root;
    std::unique_ptr<LocalizationScope> scope;
};

void VaultHealthSheetTest::redrawsThroughAScanAndAfterIt()
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request &) {
        LoopbackHttpServer::Response response;
        response.status = 500;
        response.reason = "Busy";
        return response;
    });
    // Weak and reused passwords, so that every section (and its nested rows) is drawn.
    auto *sheet = new VaultHealthSheet({entry("a", QStringLiteral("abc")), entry("b", QStringLiteral("abc")),
                                        entry("c", QStringLiteral("a far longer passphrase 7"))},
                                       [](const QString &password) {
                                           return password.size() < 8 ? PasswordStrength::weak : PasswordStrength::strong;
                                       },
                                       kNow, QUrl(server.baseUrl()), 600, &root);
    static_cast<QWidget *>(sheet)->show();
    const QStringList before = sheet->sectionHeadings();
    QVERIFY(!before.isEmpty());
    QVERIFY(sheet->scanButton());
    // Every step of the scan redraws the sheet, the button that started it included.
    for (int round = 0; round < 2; ++round) {
        sheet->scanButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->scan().hasScanned() && !sheet->scan().isScanning(), 20000);
        QVERIFY(!sheet->uncheckedNotice().isEmpty());
        QCOMPARE(sheet->sectionHeadings(), before);
        QVERIFY(!sheet->showsAllGood());
    }
    // What an earlier drawing showed is gone, not left behind under the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int notices = 0;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        notices += label->text() == sheet->uncheckedNotice() ? 1 : 0;
    QCOMPARE(notices, 1);
    delete sheet;
}

QTEST_MAIN(VaultHealthSheetTest)
#include "tst_vault_health_sheet.moc"
