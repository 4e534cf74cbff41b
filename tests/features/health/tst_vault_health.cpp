/*
 * Checks the vault health report in three parts: the analysis that sorts entries into weak, reused
 * and old lists, the score and colour computed from those counts, and a breach scan run against a
 * loopback server that answers hash-range lookups. One helper builds every entry against the fixed
 * clock kNow. Table rows feed the analysis and score slots. The scan test also counts server
 * requests to show that a prefix is looked up once per scan.
 */
#include "features/health/VaultHealthAnalysis.h"
#include "features/health/VaultHealthScan.h"
#include "services/items/BreachCheckService.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

// The health report's analysis, score and breach scan (against a range server on loopback).
class VaultHealthTest : public QObject {
    Q_OBJECT

private slots:
    void analysis_data();
    void analysis();
    void score_data();
    void score();
    void scanCountsFailedLookupsApart();

private:
    static constexpr qint64 kNow = 1'700'000'000'000;
    // Builds an entry whose item id and title are both id, updated ageMs before kNow, so age
    // checks land exactly on kOldAfterMs; the middle field is left empty.
    static VaultHealthEntry entry(const QString &id, const QString &password, qint64 ageMs = 0)
    {
        VaultItem item;
        item.id = id;
        item.title = id;
        item.updatedAt = kNow - ageMs;
        return {item, QString(), password};
    }
};

using Entries = QList<VaultHealthEntry>;
Q_DECLARE_METATYPE(Entries)

void VaultHealthTest::analysis_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("weak");
    QTest::addColumn<QStringList>("reused");
    QTest::addColumn<QStringList>("old");
    const QString strong = QStringLiteral("Tr0ub4dor&3-horse"); // rated strong by the rater below
    // The rater below always answers good, so this row shows that length alone makes a
    // nine-character password weak.
    QTest::newRow("nine characters are weak whatever the rating")
        << Entries{entry("a", QStringLiteral("Zq9!xW2#p"))} << QStringList{"a"} << QStringList{} << QStringList{};
    QTest::newRow("ten characters rated good are not weak")
        << Entries{entry("a", QStringLiteral("Zq9!xW2#pL"))} << QStringList{} << QStringList{} << QStringList{};
    // "a" and "c" share one password, "b" and "d" another; the expected a, c, b, d lists each
    // group whole, in the order its first member appears.
    QTest::newRow("reused groups stay together in first-seen order")
        << Entries{entry("a", strong), entry("b", QStringLiteral("other-long-pass!")), entry("c", strong),
                   entry("d", QStringLiteral("other-long-pass!"))}
        << QStringList{} << QStringList{"a", "c", "b", "d"} << QStringList{};
    // "b" gets an extra character so it is not reused with "a"; an age of exactly kOldAfterMs is
    // not old.
    QTest::newRow("old is strictly over 365 days")
        << Entries{entry("a", strong, VaultHealthAnalysis::kOldAfterMs + 1),
                   entry("b", strong + "x", VaultHealthAnalysis::kOldAfterMs)}
        << QStringList{} << QStringList{} << QStringList{"a"};
    QTest::newRow("empty passwords are passed over")
        << Entries{entry("a", QString())} << QStringList{} << QStringList{} << QStringList{};
}

static QStringList idsOf(const QList<VaultHealthEntry> &entries)
{
    QStringList ids;
    for (const VaultHealthEntry &e : entries)
        ids << e.item.id;
    return ids;
}

void VaultHealthTest::analysis()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, weak);
    QFETCH(QStringList, reused);
    QFETCH(QStringList, old);
    int ratings = 0;
    // Long passwords rate good; the rule under 10 characters needs no rating.
    const auto rate = [&ratings](const QString &) {
        ++ratings;
        return PasswordStrength::good;
    };
    const VaultHealthAnalysis analysis = VaultHealthAnalysis::analyze(entries, kNow, rate);
    QCOMPARE(idsOf(analysis.weakEntries()), weak);
    QCOMPARE(idsOf(analysis.reusedEntries()), reused);
    QCOMPARE(idsOf(analysis.oldEntries()), old);
    // The rater must run once per distinct password of at least kMinimumLength. The reused row
    // gives 2 ratings, and the short and empty rows give none.
    QSet<QString> distinct;
    for (const VaultHealthEntry &e : entries)
        if (e.password.size() >= VaultHealthAnalysis::kMinimumLength)
            distinct.insert(e.password);
    QCOMPARE(ratings, distinct.size());
}

void VaultHealthTest::score_data()
{
    QTest::addColumn<QList<int>>("counts"); // n, w, r, o, b
    QTest::addColumn<int>("score");
    QTest::addColumn<quint32>("color");
    QTest::newRow("no entries") << QList<int>{0, 0, 0, 0, 0} << 100 << 0xFF10B981u;
    // The expected values agree with deductions of 40 for weak, 35 for reused and 50 for breached,
    // each scaled by its share of n: 100 - 1/4·40 - 2/4·35 = 72.5, shown as 73.
    QTest::newRow("72.5 rounds up to 73, amber") << QList<int>{4, 1, 2, 0, 0} << 73 << 0xFFF59E0Bu;
    // The deductions here add past 100, and the expected score stops at 0 rather than going
    // negative.
    QTest::newRow("everything wrong") << QList<int>{2, 2, 2, 2, 2} << 0 << 0xFFEF4444u;
    // A breach weighs against all entries, however few lookups have answered yet.
    QTest::newRow("one breach in ten entries") << QList<int>{10, 0, 0, 0, 1} << 95 << 0xFF10B981u;
    QTest::newRow("two breaches in four entries") << QList<int>{4, 0, 0, 0, 2} << 75 << 0xFFF59E0Bu;
    QTest::newRow("one breach among weak and reused")
        << QList<int>{3, 2, 2, 0, 1} << 33 << 0xFFEF4444u; // 100 - 26.67 - 23.33 - 16.67
    QTest::newRow("every entry breached, nothing else") << QList<int>{5, 0, 0, 0, 5} << 50 << 0xFFF59E0Bu;
    QTest::newRow("no breach found") << QList<int>{10, 0, 0, 0, 0} << 100 << 0xFF10B981u;
}

void VaultHealthTest::score()
{
    QFETCH(QList<int>, counts);
    QFETCH(int, score);
    QFETCH(quint32, color);
    const int result = VaultHealthAnalysis::securityScore(counts[0], counts[1], counts[2], counts[3], counts[4]);
    QCOMPARE(result, score);
    QCOMPARE(VaultHealthAnalysis::scoreColor(result), color);
}

void VaultHealthTest::scanCountsFailedLookupsApart()
{
    const QString breached = QStringLiteral("password123");
    // Uppercase hex SHA-1: the first five characters travel in the request path, and the rest is
    // the suffix the server lists with a count.
    const QByteArray digest = QCryptographicHash::hash(breached.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
    const QByteArray breachedPrefix = digest.left(5);
    const QString failing = QStringLiteral("this one fails");
    const QByteArray failingPrefix =
        QCryptographicHash::hash(failing.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper().left(5);
    int requests = 0;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request &request) {
        ++requests;
        // The server tells lookups apart only by the last five characters of the path.
        const QByteArray prefix = request.path.right(5).toUpper();
        LoopbackHttpServer::Response response;
        if (prefix == failingPrefix) {
            response.status = 500;
            response.reason = "Busy";
        } else if (prefix == breachedPrefix) {
            response.body = digest.mid(5) + ":42\r\n";
        } else {
            // A line matching no tested suffix, so the lookup answers with no breach.
            response.body = "0000000000000000000000000000000000A:1\r\n";
        }
        return response;
    });
    VaultHealthScan scan({entry("a", breached), entry("b", failing), entry("c", QStringLiteral("fine and long 1")),
                          entry("d", breached)},
                         QUrl(server.baseUrl()));
    scan.start();
    // start returns while lookups are still pending; the QTRY macro spins the event loop so the
    // server can answer.
    QVERIFY(scan.isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(scan.hasScanned(), 20000);
    QCOMPARE(scan.breachCounts().value("a"), 42);
    QCOMPARE(scan.breachCounts().value("d"), 42);
    QVERIFY(!scan.breachCounts().contains("b"));
    // The 500 answer for "b" counts as failed rather than checked and leaves no breach count,
    // while "a", "c" and "d" count as checked.
    QCOMPARE(scan.failedCount(), 1);
    QCOMPARE(scan.checkedCount(), 3);
    // The per-prefix cache of one scan: the second "a" needs no request.
    QCOMPARE(requests, 3);
}

// No widgets are needed, so a GUI-less application runs the event loop the server and the scan
// use.
QTEST_GUILESS_MAIN(VaultHealthTest)
#include "tst_vault_health.moc"
