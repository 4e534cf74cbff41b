/*
 * Checks the one-time-code service and the otpauth URI parser against fixed cases. Each test slot
 * is paired with a _data slot whose rows QTest feeds in turn. Codes are checked through both the
 * explicit-seconds call and the clock-driven call, with FakeClock pinning the time in
 * milliseconds. Base32 decoding is tested on its own and through code generation, so a seed that
 * fails to decode must also give no code. The window timing, code formatting and URI tests need no
 * seed and share no state.
 */
#include "services/items/TotpConfig.h"
#include "services/items/TotpService.h"

#include "support/FakeClock.h"

#include <QTest>

class TotpTest : public QObject {
    Q_OBJECT

private slots:
    void rfc6238Vectors_data();
    void rfc6238Vectors();
    void rfc4226CountersAreThirtySecondSteps();
    void base32Rfc4648Vectors_data();
    void base32Rfc4648Vectors();
    void base32IgnoresCaseAndSeparators();
    void base32Rejects_data();
    void base32Rejects();
    void unusableSeedsGiveNoCode();
    void remainingSecondsAndProgress_data();
    void remainingSecondsAndProgress();
    void formatCode_data();
    void formatCode();
    void uriParsing_data();
    void uriParsing();
};

namespace {
// "12345678901234567890", the seed of the published vectors.
const QString kRfcSeed = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
} // namespace

void TotpTest::rfc6238Vectors_data()
{
    QTest::addColumn<qint64>("unixSeconds");
    QTest::addColumn<QString>("eightDigits");
    QTest::newRow("59") << qint64(59) << QStringLiteral("94287082");
    QTest::newRow("1111111109") << qint64(1111111109) << QStringLiteral("07081804");
    QTest::newRow("1111111111") << qint64(1111111111) << QStringLiteral("14050471");
    QTest::newRow("1234567890") << qint64(1234567890) << QStringLiteral("89005924");
    QTest::newRow("2000000000") << qint64(2000000000) << QStringLiteral("69279037");
    QTest::newRow("20000000000") << qint64(20000000000) << QStringLiteral("65353130");
}

void TotpTest::rfc6238Vectors()
{
    QFETCH(qint64, unixSeconds);
    QFETCH(QString, eightDigits);
    // The published vectors have eight digits while the service gives six, so only the last six
    // are compared: at 59 s, 94287082 becomes 287082.
    QCOMPARE(TotpService::generateCodeAt(kRfcSeed, unixSeconds), std::optional<QString>(eightDigits.right(6)));
    // The clock-driven form reads milliseconds and drops the fraction.
    FakeClock clock(unixSeconds * 1000 + 999);
    QCOMPARE(TotpService::generateCode(kRfcSeed, clock), std::optional<QString>(eightDigits.right(6)));
}

void TotpTest::rfc4226CountersAreThirtySecondSteps()
{
    // These are the codes for counter values 0 to 9 with the same seed. The 287082 at counter 1
    // matches the 59-second vector above, because 59 / 30 rounds down to 1.
    const QStringList hotp{"755224", "287082", "359152", "969429", "338314",
                           "254676", "287922", "162583", "399871", "520489"};
    // Both ends of each 30-second window must give that counter's code. For example, counter 3
    // covers seconds 90 through 119, so the counter is the whole-second time divided by 30 and
    // rounded down.
    for (int counter = 0; counter < hotp.size(); ++counter) {
        QCOMPARE(TotpService::generateCodeAt(kRfcSeed, counter * 30), std::optional<QString>(hotp.at(counter)));
        QCOMPARE(TotpService::generateCodeAt(kRfcSeed, counter * 30 + 29), std::optional<QString>(hotp.at(counter)));
    }
}

void TotpTest::base32Rfc4648Vectors_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    // Trailing '=' padding is accepted, and each row must decode to exactly the bytes given, with
    // no extra byte from leftover bits.
    QTest::newRow("f") << QStringLiteral("MY======") << QByteArray("f");
    QTest::newRow("fo") << QStringLiteral("MZXQ====") << QByteArray("fo");
    QTest::newRow("foo") << QStringLiteral("MZXW6===") << QByteArray("foo");
    QTest::newRow("foob") << QStringLiteral("MZXW6YQ=") << QByteArray("foob");
    QTest::newRow("fooba") << QStringLiteral("MZXW6YTB") << QByteArray("fooba");
    QTest::newRow("foobar") << QStringLiteral("MZXW6YTBOI======") << QByteArray("foobar");
    // One letter carries only five bits, fewer than a byte. The result is therefore an empty array
    // that is present rather than nullopt, and unusableSeedsGiveNoCode relies on that difference.
    QTest::newRow("one letter drops its bits") << QStringLiteral("A") << QByteArray();
}

void TotpTest::base32Rfc4648Vectors()
{
    QFETCH(QString, encoded);
    QFETCH(QByteArray, decoded);
    QCOMPARE(TotpService::decodeBase32(encoded), std::optional<QByteArray>(decoded));
}

void TotpTest::base32IgnoresCaseAndSeparators()
{
    const auto solid = TotpService::decodeBase32(QStringLiteral("JBFHX9CSUMMI2IFV"));
    QVERIFY(solid);
    // Lower case, hyphens, spaces, tabs, newlines, underscores and trailing padding are all
    // skipped, so each form must decode to the same bytes as the solid upper-case text.
    QCOMPARE(TotpService::decodeBase32(QStringLiteral("jbsw-y3dp-ehpk-3pxp")), solid);
    QCOMPARE(TotpService::decodeBase32(QStringLiteral(" JBSW Y3DP\tEHPK\n3PXP_==")), solid);
}

void TotpTest::base32Rejects_data()
{
    QTest::addColumn<QString>("text");
    // The digits 0, 1, 8 and 9 lie outside the Base32 alphabet, and they are refused wherever they
    // sit in the text.
    QTest::newRow("zero") << QStringLiteral("JBSWY3DP0");
    QTest::newRow("one") << QStringLiteral("1JBSWY3DP");
    QTest::newRow("eight") << QStringLiteral("JBSW8Y3DP");
    QTest::newRow("nine") << QStringLiteral("JBSWY3DP9");
    // Text that has nothing left once blanks and padding are skipped gives nullopt, unlike "A",
    // which decodes to zero bytes.
    QTest::newRow("blanks only") << QStringLiteral("   ");
    QTest::newRow("padding only") << QStringLiteral("====");
    QTest::newRow("empty") << QString();
    QTest::newRow("accented letter") << QStringLiteral("JBSWÉ3DP");
}

void TotpTest::base32Rejects()
{
    QFETCH(QString, text);
    QCOMPARE(TotpService::decodeBase32(text), std::nullopt);
    // Every refused seed must also stop code generation, so a decoding failure reaches
    // generateCodeAt as nullopt.
    QCOMPARE(TotpService::generateCodeAt(text, 59), std::nullopt);
}

// A seed that decodes but leaves no key bytes must give no code, the same as a seed that fails to
// decode.
void TotpTest::unusableSeedsGiveNoCode()
{
    // One letter decodes, but to no bytes.
    QCOMPARE(TotpService::generateCodeAt(QStringLiteral("A"), 59), std::nullopt);
}

void TotpTest::remainingSecondsAndProgress_data()
{
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<int>("remaining");
    // Remaining seconds are 30 minus the whole seconds already spent in the window, so the window
    // start gives 30, not 0.
    QTest::newRow("window start") << qint64(1'700'000'010'000) << 30; // 1700000010 is a multiple of 30
    // The 999 ms are dropped before counting, so this instant still counts as the window's first
    // second.
    QTest::newRow("first second, late") << qint64(1'700'000'010'999) << 30;
    // 1700000039 is 29 seconds past the window start, which leaves 1. Half a second later the next
    // window starts and the count is back at 30.
    QTest::newRow("last second") << qint64(1'700'000'039'500) << 1;
    // 15 seconds into the window leaves 15, and the progress is 15 / 30 = 0.5.
    QTest::newRow("middle") << qint64(1'700'000'025'000) << 15;
}

void TotpTest::remainingSecondsAndProgress()
{
    QFETCH(qint64, nowMs);
    QFETCH(int, remaining);
    FakeClock clock(nowMs);
    QCOMPARE(TotpService::getRemainingSeconds(clock), remaining);
    // Progress is the share of the window still remaining, so it is 1.0 at the window start and
    // 1/30 in the last second.
    QCOMPARE(TotpService::getProgress(clock), remaining / 30.0);
}

void TotpTest::formatCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("formatted");
    // Six digits split 3 + 3 and eight split 4 + 4. Any other length, including empty, comes back
    // unchanged.
    QTest::newRow("six") << QStringLiteral("123456") << QStringLiteral("123 456");
    QTest::newRow("eight") << QStringLiteral("12345678") << QStringLiteral("1234 5678");
    QTest::newRow("five") << QStringLiteral("12345") << QStringLiteral("12345");
    QTest::newRow("seven") << QStringLiteral("1234567") << QStringLiteral("1234567");
    QTest::newRow("empty") << QString() << QString();
}

void TotpTest::formatCode()
{
    QFETCH(QString, code);
    QFETCH(QString, formatted);
    QCOMPARE(TotpService::formatCode(code), formatted);
}

void TotpTest::uriParsing_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<QString>("account");

    // A non-blank issuer parameter overrides the label prefix. In the query, '+' decodes to a
    // space, just as %20 does in the label.
    QTest::newRow("issuer parameter wins")
        << QStringLiteral("otpauth://totp/ACME%20Co:john@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME+Corp") << true
        << "JBFHX9CSUMMI2IFV"
        << "ACME Corp"
        << "john@example.com";
    QTest::newRow("issuer from the label")
        << QStringLiteral("otpauth://totp/ACME%20Co:john@example.com?secret=JBFHX9CSUMMI2IFV") << true
        << "JBFHX9CSUMMI2IFV"
        << "ACME Co"
        << "john@example.com";
    // An issuer parameter made only of blanks counts as absent, so the label prefix is used
    // instead.
    QTest::newRow("blank issuer parameter falls back to the label")
        << QStringLiteral("otpauth://totp/Bank:me?secret=ABC&issuer=%20%20") << true << "ABC"
        << "Bank"
        << "me";
    // Only the first colon splits the label, and everything after it, colons included, stays in
    // the account name.
    QTest::newRow("two colons") << QStringLiteral("otpauth://totp/Corp:team:alice?secret=ABC") << true << "ABC"
                                << "Corp"
                                << "team:alice";
    // Without a colon the whole label is the account and the issuer is an empty string.
    QTest::newRow("no colon") << QStringLiteral("otpauth://totp/alice?secret=ABC") << true << "ABC"
                              << ""
                              << "alice";
    // The scheme and type match regardless of case, the whole text is trimmed, and the secret is
    // trimmed after percent-decoding.
    QTest::newRow("capitals and surrounding blanks")
        << QStringLiteral("  OTPAUTH://TOTP/Shop:bob?secret=%20KRSXG5A%20  ") << true << "KRSXG5A"
        << "Shop"
        << "bob";
    // The digits, period and algorithm parameters do not cause a refusal, and only the secret,
    // issuer and account are compared.
    QTest::newRow("8 digits and 60 s accepted")
        << QStringLiteral("otpauth://totp/X:y?secret=ABC&digits=8&period=60&algorithm=SHA256") << true << "ABC"
        << "X"
        << "y";
    QTest::newRow("hotp") << QStringLiteral("otpauth://hotp/X:y?secret=ABC&counter=1") << false << ""
                          << ""
                          << "";
    // The test expects acceptance whenever "totp" appears anywhere in the text, so this hotp URI
    // passes because its label contains it.
    QTest::newRow("totp elsewhere in the text counts")
        << QStringLiteral("otpauth://hotp/totp-box:y?secret=ABC") << true << "ABC"
        << "totp-box"
        << "y";
    QTest::newRow("other scheme") << QStringLiteral("https://totp/X:y?secret=ABC") << false << ""
                                  << ""
                                  << "";
    // This secret is only an encoded space and a plus sign, which is blank once decoded, so the
    // URI is refused.
    QTest::newRow("blank secret") << QStringLiteral("otpauth://totp/X:y?secret=%20+") << false << ""
                                  << ""
                                  << "";
    QTest::newRow("no secret") << QStringLiteral("otpauth://totp/X:y?issuer=X") << false << ""
                               << ""
                               << "";
    // A malformed percent escape, in either the label or the query, refuses the whole URI rather
    // than keeping the raw text.
    QTest::newRow("bad escape in the label") << QStringLiteral("otpauth://totp/X%zz:y?secret=ABC") << false << ""
                                             << ""
                                             << "";
    QTest::newRow("bad escape in the query") << QStringLiteral("otpauth://totp/X:y?secret=AB%4") << false << ""
                                             << ""
                                             << "";
    QTest::newRow("not a uri") << QStringLiteral("just some totp text") << false << ""
                               << ""
                               << "";
    QTest::newRow("empty") << QString() << false << ""
                           << ""
                           << "";
}

void TotpTest::uriParsing()
{
    QFETCH(QString, uri);
    QFETCH(bool, accepted);
    QFETCH(QString, secret);
    QFETCH(QString, issuer);
    QFETCH(QString, account);
    const auto config = TotpConfig::fromUri(uri);
    QCOMPARE(config.has_value(), accepted);
    // Fields are compared only for accepted rows, since a refused URI gives nullopt.
    if (config) {
        QCOMPARE(config->secret, secret);
        QCOMPARE(config->issuer, issuer);
        QCOMPARE(config->accountName, account);
    }
}

QTEST_GUILESS_MAIN(TotpTest)
#include "tst_totp.moc"
