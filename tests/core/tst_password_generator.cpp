/*
 * Tests a random password generator and a strength rater through their static entry points. The
 * generation tests draw many passwords and check four things: the length, the pool each character
 * comes from, that each chosen class appears, and that the guaranteed characters are shuffled
 * across positions. They also check that lowercase letters come out evenly. The strength test
 * pairs sample passwords with the one rating each must get, and countIn serves every generation
 * test.
 */
#include "core/PasswordGenerator.h"
#include "core/PasswordStrengthEstimator.h"

#include <QHash>
#include <QSet>
#include <QTest>

// Registers PasswordStrength as a meta type so strength_data can use it as a column and strength
// can fetch and compare it.
Q_DECLARE_METATYPE(PasswordStrength)

class PasswordGeneratorTest : public QObject {
    Q_OBJECT

private slots:
    void shortLengthsAndPools_data();
    void shortLengthsAndPools();
    void everyChosenClassOccurs();
    void fourCharactersHoldOneOfEach();
    void charactersAreSpreadEvenly();
    void strength_data();
    void strength();
};

namespace {
const QString kLower = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString kUpper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString kDigits = QStringLiteral("0123456789");
const QString kSymbols = QStringLiteral("!@#$%^&*()-_=+[]{}|;:,.<>?");

// Counts how many characters of password lie in set. A result equal to password.size() means every
// character came from the set. An empty password gives 0, which matches the empty pool of the
// zero-length rows.
int countIn(const QString &password, const QString &set)
{
    int count = 0;
    for (const QChar c : password)
        count += set.contains(c) ? 1 : 0;
    return count;
}
} // namespace

void PasswordGeneratorTest::shortLengthsAndPools_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<bool>("symbols");
    QTest::addColumn<QString>("pool");
    // Zero and negative lengths expect an empty string. Lowercase is in every pool, even with all
    // switches off. The length-2 row checks only membership, since two characters cannot hold all
    // four classes.
    QTest::newRow("zero") << 0 << true << true << true << QString();
    QTest::newRow("negative") << -5 << true << true << true << QString();
    QTest::newRow("two of four sets") << 2 << true << true << true << kLower + kUpper + kDigits + kSymbols;
    QTest::newRow("all switches off") << 64 << false << false << false << kLower;
    QTest::newRow("digits only added") << 64 << false << true << false << kLower + kDigits;
}

void PasswordGeneratorTest::shortLengthsAndPools()
{
    QFETCH(int, length);
    QFETCH(bool, upper);
    QFETCH(bool, digits);
    QFETCH(bool, symbols);
    QFETCH(QString, pool);
    for (int round = 0; round < 50; ++round) {
        const QString password = PasswordGenerator::generate(length, upper, digits, symbols);
        // qMax clamps the expected size, so the -5 row must give 0 characters.
        QCOMPARE(password.size(), qMax(0, length));
        QCOMPARE(countIn(password, pool), password.size());
    }
}

void PasswordGeneratorTest::everyChosenClassOccurs()
{
    for (int round = 0; round < 2000; ++round) {
        const QString password = PasswordGenerator::generate(5, true, true, true);
        QVERIFY(countIn(password, kLower) >= 1);
        QVERIFY(countIn(password, kUpper) >= 1);
        QVERIFY(countIn(password, kDigits) >= 1);
        QVERIFY(countIn(password, kSymbols) >= 1);
    }
}

void PasswordGeneratorTest::fourCharactersHoldOneOfEach()
{
    // One of each and in random order: every class shows up at every position over many draws.
    QHash<int, QSet<int>> classesAtPosition;
    for (int round = 0; round < 2000; ++round) {
        const QString password = PasswordGenerator::generate(4, true, true, true);
        QCOMPARE(countIn(password, kLower), 1);
        QCOMPARE(countIn(password, kUpper), 1);
        QCOMPARE(countIn(password, kDigits), 1);
        QCOMPARE(countIn(password, kSymbols), 1);
        for (int i = 0; i < 4; ++i) {
            const QChar c = password.at(i);
            // Class index 0 is lower, 1 upper, 2 digit, 3 symbol. Anything outside the first three
            // sets is filed as 3, and the counts above restrict that to symbols.
            classesAtPosition[i].insert(kLower.contains(c) ? 0 : kUpper.contains(c) ? 1 : kDigits.contains(c) ? 2 : 3);
        }
    }
    // Every position must have held all four classes over 2000 draws. A generator that always
    // placed the lowercase character first would leave position 0 with a set of size 1.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(classesAtPosition[i].size(), 4);
}

void PasswordGeneratorTest::charactersAreSpreadEvenly()
{
    // 26 letters over 260,000 draws: each near 10,000. A modulo bias or a stuck source shows
    // far outside these bounds (about 10 standard deviations).
    QHash<QChar, int> counts;
    for (int round = 0; round < 2600; ++round) {
        for (const QChar c : PasswordGenerator::generate(100, false, false, false))
            ++counts[c];
    }
    // 26 keys means each lowercase letter turned up and nothing else did, since all three switches
    // are off.
    QCOMPARE(counts.size(), 26);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() > 9000 && it.value() < 11000,
                 qPrintable(QStringLiteral("%1: %2").arg(it.key()).arg(it.value())));
}

void PasswordGeneratorTest::strength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<PasswordStrength>("expected");
    // These rows expect length and class mix both to count. Ten characters of four classes are
    // good and twelve are strong, while lowercase alone is weak at ten and fair at twelve.
    QTest::newRow("7 code points, all classes") << QStringLiteral("aB3$xY!") << PasswordStrength::weak;
    QTest::newRow("common in capitals") << QStringLiteral("GALATASARAY") << PasswordStrength::weak;
    QTest::newRow("common password123") << QStringLiteral("Password123") << PasswordStrength::weak;
    QTest::newRow("12, four classes") << QStringLiteral("Tr7!kd9#Lm2@") << PasswordStrength::strong;
    QTest::newRow("10, four classes") << QStringLiteral("Tr7!kd9#Lm") << PasswordStrength::good;
    QTest::newRow("10 lower") << QStringLiteral("trkdmlpwzn") << PasswordStrength::weak;
    QTest::newRow("12 lower") << QStringLiteral("trkdmlpwznvh") << PasswordStrength::fair;
    // Runs matter by kind: a top-row keyboard run holds twenty characters at good, and an
    // ascending digit run puts twelve at fair. A descending letter run still leaves twelve at
    // strong.
    QTest::newRow("20 with a top-row run") << QStringLiteral("Xqwerty7!mZ2#pL9@kV4") << PasswordStrength::good;
    QTest::newRow("20 of one character") << QString(20, QLatin1Char('a')) << PasswordStrength::weak;
    QTest::newRow("reversed run is fine") << QStringLiteral("edcbaXY7!mZ2") << PasswordStrength::strong;
    QTest::newRow("digit run") << QStringLiteral("Ab!34567xyzq") << PasswordStrength::fair;
    QTest::newRow("three distinct") << QStringLiteral("abcabcABCabc") << PasswordStrength::weak;
    // Lengths are code points: the emoji is one character (and an "other" class) in two UTF-16 units.
    QTest::newRow("7 code points in 8 units") << QStringLiteral("Ab3xyz\U0001F600") << PasswordStrength::weak;
    QTest::newRow("11 code points in 12 units") << QStringLiteral("Tr7kd9Lm2p\U0001F600") << PasswordStrength::good;
}

void PasswordGeneratorTest::strength()
{
    QFETCH(QString, password);
    QFETCH(PasswordStrength, expected);
    QCOMPARE(PasswordStrengthEstimator::evaluate(password), expected);
}

QTEST_GUILESS_MAIN(PasswordGeneratorTest)
#include "tst_password_generator.moc"
