/*
 * Exercises PasskeyService and PasskeyCredential through data-driven Qt tests. The areas covered
 * are rp id normalisation and origin matching, the 37-byte authenticator data, creating
 * credentials, signing and verifying assertions, counter limits, base64 decoding, and the JSON
 * forms of credentials and assertions. Most signing cases start from rfcCredential, whose seed and
 * public key are a known Ed25519 pair, so a signature that verifies also ties the derived key to
 * the seed. FakeClock fixes the timestamps that createPasskey and signAssertion write into
 * createdAt and lastUsedAt, so they can be compared exactly.
 */
#include "core/crypto/Digest.h"
#include "models/PasskeyFormatError.h"
#include "services/items/PasskeyService.h"

#include "support/FakeClock.h"

#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>

// Qt test class: QTEST_GUILESS_MAIN runs each private slot, and each slot ending in _data fills
// the rows its namesake reads with QFETCH.
class PasskeysTest : public QObject {
    Q_OBJECT

private slots:
    void normalizeRpId_data();
    void normalizeRpId();
    void rpIdAllowed_data();
    void rpIdAllowed();
    void authenticatorDataLayout();
    void createdPasskeyShape();
    void createNeedsADomain();
    void signsWithTheRfc8032KeyPair();
    void signAssertionCountsAndLeavesTheCredential();
    void counterStaysWithin32Bits_data();
    void counterStaysWithin32Bits();
    void clientDataOrigin_data();
    void clientDataOrigin();
    void foreignOriginIsRefused();
    void verifyRejectsTampering();
    void badSeedRaises();
    void decodeAcceptsEitherAlphabet_data();
    void decodeAcceptsEitherAlphabet();
    void jsonRoundTripKeepsKeyOrder();
    void jsonDefaultsAndKinds();
    void assertionJsonForm();
};

namespace {
// RFC 8032, section 7.1, test 1.
const QByteArray kRfcSeed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// Stored as the credential's publicKey by rfcCredential, so verifyAssertion checks signatures made
// from kRfcSeed against it.
const QByteArray kRfcPublic = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// Builds a fixed credential for signing tests. Byte fields go through encodeBytes, as the service
// stores them, and the id and user handle are 32 repeated bytes. signCount starts at 7, so a
// signature must carry counter 8. The default rp id matches the https origins the tests pass.
PasskeyCredential rfcCredential(const QString &rpId = QStringLiteral("bank.com"))
{
    PasskeyCredential credential;
    credential.credentialId = PasskeyService::encodeBytes(QByteArray(32, '\x01'));
    credential.rpId = rpId;
    credential.rpName = QStringLiteral("Bank");
    credential.userName = QStringLiteral("ayse");
    credential.userDisplayName = QStringLiteral("ayse");
    credential.userHandle = PasskeyService::encodeBytes(QByteArray(32, '\x02'));
    credential.privateKeySeed = PasskeyService::encodeBytes(kRfcSeed);
    credential.publicKey = PasskeyService::encodeBytes(kRfcPublic);
    credential.signCount = 7;
    credential.createdAt = 1000;
    return credential;
}

// Shorthand that turns the service's text fields back into bytes; bad text throws
// PasskeyFormatError, as decodeAcceptsEitherAlphabet shows.
QByteArray decoded(const QString &text)
{
    return PasskeyService::decodeBytes(text);
}
} // namespace

void PasskeysTest::normalizeRpId_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full address") << QStringLiteral(" HTTPS://WWW.Bank.COM:8443/login?next=1#top ") << "bank.com";
    QTest::newRow("user part") << QStringLiteral("https://user:pw@bank.com/") << "bank.com";
    QTest::newRow("trailing dots") << QStringLiteral("bank.com..") << "bank.com";
    // Unlike a named host, the bracketed form keeps its ':8080' in the id.
    QTest::newRow("bracketed address keeps port") << QStringLiteral("https://[::1]:8080/x") << "[::1]:8080";
    QTest::newRow("www twice") << QStringLiteral("www.www.bank.com") << "www.bank.com";
    QTest::newRow("blanks") << QStringLiteral("   ") << "";
    QTest::newRow("host only") << QStringLiteral("Login.Bank.com") << "login.bank.com";
}

void PasskeysTest::normalizeRpId()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(PasskeyService::normalizeRpId(input), expected);
}

// Each row pairs an rp id with an origin. The rows allow the same host or a subdomain of the id,
// with or without a scheme. They refuse plain http except for localhost, any other scheme, and
// anything a browser could read as another host.
void PasskeysTest::rpIdAllowed_data()
{
    QTest::addColumn<QString>("rpId");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("same host") << "bank.com"
                               << "https://bank.com" << true;
    QTest::newRow("www and port") << "bank.com"
                                  << "https://www.bank.com:443/path" << true;
    QTest::newRow("subdomain") << "bank.com"
                               << "https://login.bank.com" << true;
    QTest::newRow("no scheme") << "bank.com"
                               << "login.bank.com" << true;
    // A suffix match without a dot boundary is refused: the host ends in the id's letters but is
    // not a subdomain of it.
    QTest::newRow("same letters, no dot") << "bank.com"
                                          << "https://evilbank.com" << false;
    // Matching goes one way only: a subdomain id does not admit its parent host.
    QTest::newRow("parent of the id") << "login.bank.com"
                                      << "https://bank.com" << false;
    QTest::newRow("localhost over http") << "localhost"
                                         << "http://localhost:3000" << true;
    QTest::newRow("localhost over https") << "localhost"
                                          << "https://localhost" << true;
    // A dotless id matches only its own host, even though my.localhost ends in .localhost.
    QTest::newRow("dotless id, other host") << "localhost"
                                            << "https://my.localhost" << false;
    QTest::newRow("empty origin") << "bank.com"
                                  << "" << false;
    QTest::newRow("empty id") << ""
                              << "https://bank.com" << false;
    // Strict origins: what a browser would read as another host is refused.
    QTest::newRow("backslash before user part") << "bank.com"
                                                << "https://evil.example\\@bank.com" << false;
    // A user part is refused outright, even when the host after '@' is the rp id.
    QTest::newRow("user part") << "bank.com"
                               << "https://evil.example@bank.com" << false;
    // A backslash inside the host makes the origin invalid rather than being cut off.
    QTest::newRow("backslash in host") << "bank.com"
                                       << "https://bank.com\\.evil.example" << false;
    QTest::newRow("plain http") << "bank.com"
                                << "http://bank.com" << false;
    QTest::newRow("other scheme") << "bank.com"
                                  << "ftp://bank.com" << false;
    QTest::newRow("javascript") << "bank.com"
                                << "javascript://bank.com" << false;
    // A port that is not a number makes the whole origin invalid.
    QTest::newRow("bad port") << "bank.com"
                              << "https://bank.com:evil" << false;
    QTest::newRow("blank in host") << "bank.com"
                                   << "https://bank .com" << false;
}

void PasskeysTest::rpIdAllowed()
{
    QFETCH(QString, rpId);
    QFETCH(QString, origin);
    QFETCH(bool, allowed);
    QCOMPARE(PasskeyService::isRpIdAllowed(rpId, origin), allowed);
}

void PasskeysTest::authenticatorDataLayout()
{
    const QByteArray data = PasskeyService::buildAuthenticatorData(QStringLiteral("WWW.Bank.com"), 0x01020304);
    QCOMPARE(data.size(), 37);
    QCOMPARE(data.left(32), Digest::sha256("bank.com"));
    QCOMPARE(quint8(data.at(32)), quint8(0x1D));
    QCOMPARE(data.mid(33), QByteArray::fromHex("01020304"));
}

// createPasskey takes the rp id from the normalised origin. A blank rp name falls back to that id,
// and the trimmed user name also becomes the display name. The algorithm is Ed25519 with COSE id
// -8, the counter is 0, createdAt comes from the clock and lastUsedAt is empty.
void PasskeysTest::createdPasskeyShape()
{
    FakeClock clock(1'700'000'000'123);
    const PasskeyCredential a =
        PasskeyService::createPasskey(QStringLiteral("https://www.GitHub.com/login"), QStringLiteral("  "),
                                      QStringLiteral("  mehmet@example.com "), clock);
    QCOMPARE(a.rpId, QStringLiteral("github.com"));
    QCOMPARE(a.rpName, QStringLiteral("github.com"));
    QCOMPARE(a.userName, QStringLiteral("mehmet@example.com"));
    QCOMPARE(a.userDisplayName, QStringLiteral("mehmet@example.com"));
    QCOMPARE(a.algorithm, QStringLiteral("Ed25519"));
    QCOMPARE(a.coseAlgorithm, -8);
    QCOMPARE(a.signCount, 0);
    QCOMPARE(a.createdAt, 1'700'000'000'123);
    QCOMPARE(a.lastUsedAt, std::nullopt);
    // Each is 43 characters, the unpadded base64 length of 32 bytes: 256 bits over 6 bits per
    // character, rounded up, is 43.
    for (const QString &field : {a.credentialId, a.userHandle, a.privateKeySeed, a.publicKey})
        QCOMPARE(field.size(), 43);

    // A second call shows a given rp name is trimmed, and that ids and seeds differ from one call
    // to the next.
    const PasskeyCredential b = PasskeyService::createPasskey(QStringLiteral("github.com"), QStringLiteral(" Git Hub "),
                                                              QStringLiteral("x"), clock);
    QCOMPARE(b.rpName, QStringLiteral("Git Hub"));
    QVERIFY(a.credentialId != b.credentialId);
    QVERIFY(a.privateKeySeed != b.privateKeySeed);

    // A fresh pair signs and verifies.
    const auto result =
        PasskeyService::signAssertion(QStringLiteral("c"), a, QStringLiteral("https://github.com"), clock);
    QVERIFY(PasskeyService::verifyAssertion(result, a));
}

// An origin that normalises to nothing, whether a bare scheme with blanks or an empty string,
// makes createPasskey throw PasskeyArgumentError; the second call also fixes the message text.
void PasskeysTest::createNeedsADomain()
{
    QVERIFY_THROWS_EXCEPTION(PasskeyArgumentError,
                             PasskeyService::createPasskey(QStringLiteral(" https:// "), QString(), QString()));
    try {
        PasskeyService::createPasskey(QString(), QString(), QString());
        QFAIL("no error");
    } catch (const PasskeyArgumentError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Passkey için geçerli bir alan adı (RP ID) gereklidir."));
    }
}

void PasskeysTest::signsWithTheRfc8032KeyPair()
{
    // The stored public key is the one RFC 8032 gives for this seed, so a signature that
    // verifies under it proves the key pair is made from the seed as the RFC says.
    const PasskeyCredential credential = rfcCredential();
    FakeClock clock;
    const auto first = PasskeyService::signAssertion(QStringLiteral("challenge"), credential,
                                                     QStringLiteral("https://bank.com"), clock);
    QVERIFY(PasskeyService::verifyAssertion(first, credential));
    // Ed25519 is deterministic: the same input gives the same signature.
    const auto second = PasskeyService::signAssertion(QStringLiteral("challenge"), credential,
                                                      QStringLiteral("https://bank.com"), clock);
    QCOMPARE(second.signature, first.signature);
    // A raw Ed25519 signature is 64 bytes.
    QCOMPARE(decoded(first.signature).size(), 64);
}

// From signCount 7 the assertion carries counter 8: the authenticator data ends in 00000008, and
// updatedPasskey holds 8 with lastUsedAt from the clock. The input credential still reads 7 with
// no lastUsedAt, and the id, user handle and seed carry over unchanged.
void PasskeysTest::signAssertionCountsAndLeavesTheCredential()
{
    const PasskeyCredential credential = rfcCredential();
    FakeClock clock(1'800'000'000'000);
    const auto result =
        PasskeyService::signAssertion(QStringLiteral("abc"), credential, QStringLiteral("https://bank.com"), clock);
    const QByteArray authenticatorData = decoded(result.authenticatorData);
    QCOMPARE(authenticatorData.size(), 37);
    QCOMPARE(authenticatorData.mid(33), QByteArray::fromHex("00000008"));
    QCOMPARE(result.updatedPasskey.signCount, 8);
    QCOMPARE(result.updatedPasskey.lastUsedAt, std::optional<qint64>(1'800'000'000'000));
    QCOMPARE(credential.signCount, 7);
    QCOMPARE(credential.lastUsedAt, std::nullopt);
    QCOMPARE(result.credentialId, credential.credentialId);
    QCOMPARE(result.userHandle, credential.userHandle);
    QCOMPARE(result.updatedPasskey.privateKeySeed, credential.privateKeySeed);
}

// The counter is an unsigned 32-bit value on the wire: it grows up to its maximum and never
// wraps, whatever number the stored record holds.
void PasskeysTest::counterStaysWithin32Bits_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<bool>("signs");
    QTest::addColumn<QByteArray>("counterBytes");
    // The counter is written as stored + 1 in 4 big-endian bytes. 0x7fff becomes 00008000 and
    // 0x7fffffff becomes 80000000, so no signed 16- or 32-bit step cuts it.
    QTest::newRow("past the signed 16-bit range") << qint64(0x7fff) << true << QByteArray::fromHex("00008000");
    QTest::newRow("past the signed 32-bit range") << qint64(0x7fffffff) << true << QByteArray::fromHex("80000000");
    // The last stored value that still signs, since its successor 0xffffffff fits in 32 bits.
    QTest::newRow("one below the maximum") << qint64(0xfffffffe) << true << QByteArray::fromHex("ffffffff");
    // From here down, including the negative row, signAssertion throws PasskeyStateError instead
    // of writing a counter, and counterBytes goes unused.
    QTest::newRow("at the maximum") << qint64(0xffffffff) << false << QByteArray();
    QTest::newRow("beyond 32 bits") << qint64(0x100000000) << false << QByteArray();
    QTest::newRow("largest stored integer") << std::numeric_limits<qint64>::max() << false << QByteArray();
    QTest::newRow("negative") << qint64(-1) << false << QByteArray();
}

void PasskeysTest::counterStaysWithin32Bits()
{
    QFETCH(qint64, stored);
    QFETCH(bool, signs);
    QFETCH(QByteArray, counterBytes);
    PasskeyCredential credential = rfcCredential();
    credential.signCount = stored;
    FakeClock clock;
    if (!signs) {
        QVERIFY_THROWS_EXCEPTION(
            PasskeyStateError,
            PasskeyService::signAssertion(QStringLiteral("c"), credential, QStringLiteral("https://bank.com"), clock));
        return;
    }
    const auto result =
        PasskeyService::signAssertion(QStringLiteral("c"), credential, QStringLiteral("https://bank.com"), clock);
    QCOMPARE(decoded(result.authenticatorData).mid(33), counterBytes);
    QCOMPARE(result.updatedPasskey.signCount, stored + 1);
    // Verification still passes with the original credential, whose signCount differs from the one
    // in the result.
    QVERIFY(PasskeyService::verifyAssertion(result, credential));
}

void PasskeysTest::clientDataOrigin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QByteArray>("clientData");
    QTest::newRow("https unchanged")
        << QStringLiteral("https://login.bank.com")
        << QByteArray(
               R"({"type":"webauthn.get","challenge":"a\"b","origin":"https://login.bank.com","crossOrigin":false})");
    QTest::newRow("no scheme")
        << QStringLiteral("WWW.Bank.com/")
        << QByteArray(R"({"type":"webauthn.get","challenge":"a\"b","origin":"https://bank.com","crossOrigin":false})");
}

void PasskeysTest::clientDataOrigin()
{
    QFETCH(QString, origin);
    QFETCH(QByteArray, clientData);
    // No clock is passed, and the expected client data holds no time.
    const auto result = PasskeyService::signAssertion(QStringLiteral("a\"b"), rfcCredential(), origin);
    QCOMPARE(decoded(result.clientDataJSON), clientData);
}

// Signing for an origin that isRpIdAllowed would refuse throws PasskeyStateError, whose message
// quotes the rp id and the origin exactly as given.
void PasskeysTest::foreignOriginIsRefused()
{
    try {
        PasskeyService::signAssertion(QStringLiteral("c"), rfcCredential(),
                                      QStringLiteral("https://evil.example\\@bank.com"));
        QFAIL("no error");
    } catch (const PasskeyStateError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Anti-Phishing Engeli: \"bank.com\" için üretilen Passkey, "
                                "\"https://evil.example\\@bank.com\" üzerinde kullanılamaz."));
    }
}

// Each copy of one valid assertion changes a single part: an undecodable signature, one flipped
// bit in the client data, the last counter byte, a different 32-byte public key, and a too-short
// key. verifyAssertion returns false for each rather than throwing.
void PasskeysTest::verifyRejectsTampering()
{
    const PasskeyCredential credential = rfcCredential();
    const auto good = PasskeyService::signAssertion(QStringLiteral("c"), credential, QStringLiteral("bank.com"));
    QVERIFY(PasskeyService::verifyAssertion(good, credential));

    auto badText = good;
    badText.signature = QStringLiteral("not base64 at all!");
    QVERIFY(!PasskeyService::verifyAssertion(badText, credential));

    auto changedClientData = good;
    QByteArray bytes = decoded(good.clientDataJSON);
    // Byte 10 lies inside the type value; XOR with 1 flips its lowest bit and keeps the length.
    bytes[10] = char(bytes.at(10) ^ 1);
    changedClientData.clientDataJSON = PasskeyService::encodeBytes(bytes);
    QVERIFY(!PasskeyService::verifyAssertion(changedClientData, credential));

    auto changedAuthenticatorData = good;
    QByteArray data = decoded(good.authenticatorData);
    // Byte 36 is the counter's lowest byte, so only the counter changes.
    data[36] = char(data.at(36) + 1);
    changedAuthenticatorData.authenticatorData = PasskeyService::encodeBytes(data);
    QVERIFY(!PasskeyService::verifyAssertion(changedAuthenticatorData, credential));

    PasskeyCredential otherKey = credential;
    otherKey.publicKey = PasskeyService::encodeBytes(QByteArray(32, '\x05'));
    QVERIFY(!PasskeyService::verifyAssertion(good, otherKey));
    // AAAA decodes to 3 bytes, too short for a key, and verification still just returns false.
    otherKey.publicKey = QStringLiteral("AAAA");
    QVERIFY(!PasskeyService::verifyAssertion(good, otherKey));
}

// A seed that decodes to a wrong length and one that is not base64 both make signAssertion throw
// PasskeyFormatError.
void PasskeysTest::badSeedRaises()
{
    PasskeyCredential credential = rfcCredential();
    credential.privateKeySeed = QStringLiteral("AAAA");
    QVERIFY_THROWS_EXCEPTION(
        PasskeyFormatError, PasskeyService::signAssertion(QStringLiteral("c"), credential, QStringLiteral("bank.com")));
    credential.privateKeySeed = QStringLiteral("!!!!");
    QVERIFY_THROWS_EXCEPTION(
        PasskeyFormatError, PasskeyService::signAssertion(QStringLiteral("c"), credential, QStringLiteral("bank.com")));
}

// '-' and '+' both stand for 62 and '_' and '/' both for 63, so -_8- and +/8+ give the same 3
// bytes. '=' padding with surrounding blanks is accepted, and so is missing padding: three
// characters give two bytes.
void PasskeysTest::decodeAcceptsEitherAlphabet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray sample = QByteArray::fromHex("fbff3e");
    QTest::newRow("url-safe bare") << QStringLiteral("-_8-") << sample;
    QTest::newRow("standard") << QStringLiteral("+/8+") << sample;
    QTest::newRow("padded with blanks") << QStringLiteral("  +/8= ") << sample.left(2);
    QTest::newRow("unpadded two bytes") << QStringLiteral("-_8") << sample.left(2);
}

void PasskeysTest::decodeAcceptsEitherAlphabet()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(PasskeyService::decodeBytes(text), bytes);
    // Appending '=*' must fail in every row, because a character outside both alphabets is
    // rejected rather than skipped.
    QVERIFY_THROWS_EXCEPTION(PasskeyFormatError, PasskeyService::decodeBytes(text + QStringLiteral("=*")));
}

// toJson writes the thirteen keys in a fixed order, and fromJson after a dump and reparse gives
// back an equal credential. When lastUsedAt is empty its key is left out, and the round trip still
// holds.
void PasskeysTest::jsonRoundTripKeepsKeyOrder()
{
    PasskeyCredential credential = rfcCredential();
    credential.lastUsedAt = 2000;
    const auto json = credential.toJson();
    QStringList keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    QCOMPARE(keys,
             QStringList({"credentialId", "rpId", "rpName", "userName", "userDisplayName", "userHandle", "algorithm",
                          "coseAlgorithm", "privateKeySeed", "publicKey", "signCount", "createdAt", "lastUsedAt"}));
    // The 0 is the createdAt fallback for a missing key; it is unused here because createdAt is
    // present.
    QCOMPARE(PasskeyCredential::fromJson(nlohmann::ordered_json::parse(json.dump()), 0), credential);

    credential.lastUsedAt.reset();
    QVERIFY(!credential.toJson().contains("lastUsedAt"));
    QCOMPARE(PasskeyCredential::fromJson(credential.toJson(), 0), credential);
}

// fromJson fills missing keys with defaults, taking createdAt from its second argument, and
// accepts loose kinds. Numbers and booleans become text, fractions are cut toward zero, and null
// gives the default. A string count, an array for lastUsedAt, or a count past the qint64 range
// throws PasskeyFormatError.
void PasskeysTest::jsonDefaultsAndKinds()
{
    const PasskeyCredential empty = PasskeyCredential::fromJson(nlohmann::ordered_json::object(), 1234);
    QCOMPARE(empty.credentialId, QString());
    QCOMPARE(empty.algorithm, QStringLiteral("Ed25519"));
    QCOMPARE(empty.coseAlgorithm, -8);
    QCOMPARE(empty.signCount, 0);
    QCOMPARE(empty.createdAt, 1234);
    QCOMPARE(empty.lastUsedAt, std::nullopt);
    QVERIFY(!empty.toJson().contains("lastUsedAt"));

    const auto loose = nlohmann::ordered_json::parse(
        R"({"rpId":42,"userName":true,"signCount":3.9,"createdAt":-5.5,"lastUsedAt":null,"algorithm":null})");
    const PasskeyCredential read = PasskeyCredential::fromJson(loose, 0);
    QCOMPARE(read.rpId, QStringLiteral("42"));
    QCOMPARE(read.userName, QStringLiteral("true"));
    QCOMPARE(read.signCount, 3);
    // -5.5 is cut toward zero to -5, not rounded down to -6.
    QCOMPARE(read.createdAt, -5);
    QCOMPARE(read.algorithm, QStringLiteral("Ed25519"));
    QCOMPARE(read.lastUsedAt, std::nullopt);

    QVERIFY_THROWS_EXCEPTION(PasskeyFormatError,
                             PasskeyCredential::fromJson(nlohmann::ordered_json::parse(R"({"signCount":"3"})"), 0));
    QVERIFY_THROWS_EXCEPTION(PasskeyFormatError,
                             PasskeyCredential::fromJson(nlohmann::ordered_json::parse(R"({"lastUsedAt":[1]})"), 0));
    // Counts past the signed 64-bit range are refused, not wrapped; the range's end is kept.
    QVERIFY_THROWS_EXCEPTION(
        PasskeyFormatError,
        PasskeyCredential::fromJson(nlohmann::ordered_json::parse(R"({"signCount":18446744073709551615})"), 0));
    // 2^63 is one past the qint64 maximum, so createdAt is refused too; 2^63 - 1 below is kept as
    // it stands.
    QVERIFY_THROWS_EXCEPTION(
        PasskeyFormatError,
        PasskeyCredential::fromJson(nlohmann::ordered_json::parse(R"({"createdAt":9223372036854775808})"), 0));
    QCOMPARE(
        PasskeyCredential::fromJson(nlohmann::ordered_json::parse(R"({"signCount":9223372036854775807})"), 0).signCount,
        std::numeric_limits<qint64>::max());
}

// The assertion JSON keys come in a fixed order, with id equal to rawId, type public-key and
// attachment platform. The response holds the four base64 fields in a fixed order; comparing the
// dumped text makes that order count.
void PasskeysTest::assertionJsonForm()
{
    const auto result = PasskeyService::signAssertion(QStringLiteral("c"), rfcCredential(), QStringLiteral("bank.com"));
    const auto json = result.toJson();
    QStringList keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    QCOMPARE(keys, QStringList({"id", "rawId", "type", "authenticatorAttachment", "response"}));
    QVERIFY(json["type"] == "public-key");
    QVERIFY(json["authenticatorAttachment"] == "platform");
    QVERIFY(json["id"] == json["rawId"]);
    QCOMPARE(
        QByteArray::fromStdString(json["response"].dump()),
        QByteArray::fromStdString(nlohmann::ordered_json{{"authenticatorData", result.authenticatorData.toStdString()},
                                                         {"clientDataJSON", result.clientDataJSON.toStdString()},
                                                         {"signature", result.signature.toStdString()},
                                                         {"userHandle", result.userHandle.toStdString()}}
                                      .dump()));
}

// Runs the slots with a core application object only, without a GUI.
QTEST_GUILESS_MAIN(PasskeysTest)
#include "tst_passkeys.moc"
