/*
 * Checks the cryptographic building blocks against fixed expected outputs and edge cases. It
 * covers AES-256-GCM sealing and opening (one-shot and through the reusable Opener and Sealer),
 * SHA digests with HMAC and PBKDF2, strict Base64 and UTF-8 conversion, uniform random draws, and
 * the secret-session key agreement with its decryption. Slots with a _data twin are run once per
 * row that the twin adds. Shared inputs are limited to the fixed key from testKey and, for the
 * session tests, the group prime and the plusOne helper that shifts it by small amounts.
 */
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecretSessionCipher.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"

#include <QSet>
#include <QTest>

class CryptoPrimitivesTest : public QObject {
    Q_OBJECT

private slots:
    void gcmRoundTripAndFreshNonce();
    void gcmRejectsTamperingShortInputAndBadKey_data();
    void gcmRejectsTamperingShortInputAndBadKey();
    void gcmKnownVector();
    void gcmOpenerOpensEachMessageInPlace();
    void gcmSealerSealsEachMessageWithItsOwnNonce();
    void digestVectors();
    void pbkdf2Vector();
    void base64IsStrict_data();
    void base64IsStrict();
    void utf8IsStrict();
    void uniformStaysInRange();
    void secretSessionRefusesPeerValuesOutsideTheGroup_data();
    void secretSessionRefusesPeerValuesOutsideTheGroup();
    void secretSessionDecryptsNothingMalformed();
};

namespace {
// A fresh 32-byte key, the AES-256 key size, is built on each call. Callers cut it with left() to
// produce keys that are too short.
SecureBytes testKey()
{
    return SecureBytes(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
}
} // namespace

void CryptoPrimitivesTest::gcmRoundTripAndFreshNonce()
{
    const QByteArray text = QByteArrayLiteral("vault item payload");
    const QByteArray a = Aes256Gcm::seal(testKey(), text);
    const QByteArray b = Aes256Gcm::seal(testKey(), text);
    // The 28 extra bytes are the 12-byte nonce plus the 16-byte tag, the sizes that gcmKnownVector
    // passes to and gets from encrypt.
    QCOMPARE(a.size(), text.size() + 28);
    QVERIFY(a != b);
    QCOMPARE(Aes256Gcm::open(testKey(), a).toByteArray(), text);
    QCOMPARE(Aes256Gcm::open(testKey(), b).toByteArray(), text);
    // The empty plaintext seals to exactly nonce + tag and opens again.
    const QByteArray empty = Aes256Gcm::seal(testKey(), {});
    QCOMPARE(empty.size(), 28);
    QCOMPARE(Aes256Gcm::open(testKey(), empty).size(), 0);
}

void CryptoPrimitivesTest::gcmRejectsTamperingShortInputAndBadKey_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<int>("truncateTo");
    QTest::addColumn<int>("keySize");
    // The 12-byte text seals to 40 bytes. Offset 0 lies in the nonce (bytes 0..11), 14 in the
    // ciphertext (12..23) and 30 in the tag (24..39). A value of -1 in a column leaves that step
    // out.
    QTest::newRow("nonce bit") << 0 << -1 << 32;
    QTest::newRow("ciphertext bit") << 14 << -1 << 32;
    QTest::newRow("tag bit") << 30 << -1 << 32;
    // 27 bytes is one short of the smallest sealed message, the 28 bytes that an empty plaintext
    // gives.
    QTest::newRow("27 bytes") << -1 << 27 << 32;
    QTest::newRow("short key") << -1 << -1 << 16;
}

void CryptoPrimitivesTest::gcmRejectsTamperingShortInputAndBadKey()
{
    QFETCH(int, flipAt);
    QFETCH(int, truncateTo);
    QFETCH(int, keySize);
    QByteArray sealed = Aes256Gcm::seal(testKey(), QByteArrayLiteral("some secret!"));
    // The flip offsets in the data rows depend on this exact length.
    QCOMPARE(sealed.size(), 40);
    if (flipAt >= 0)
        sealed[flipAt] = char(sealed[flipAt] ^ 0x01);
    if (truncateTo >= 0)
        sealed.truncate(truncateTo);
    // With keySize 32 this is the whole key. With 16 it is half the key, which open must refuse
    // even though the message is intact.
    SecureBytes key(testKey().toByteArray().left(keySize));
    QVERIFY_THROWS_EXCEPTION(CryptoError, Aes256Gcm::open(key, sealed));
}

void CryptoPrimitivesTest::gcmKnownVector()
{
    // NIST GCM test case 16-style check with a zero key and nonce: empty plaintext tag.
    const SecureBytes zeroKey(QByteArray(32, '\0'));
    QByteArray tag;
    // The nonce is passed explicitly and the tag is written through the pointer, so fixed inputs
    // give a reproducible result.
    const QByteArray ct = Aes256Gcm::encrypt(zeroKey, QByteArray(12, '\0'), {}, &tag);
    QVERIFY(ct.isEmpty());
    QCOMPARE(tag.toHex(), QByteArrayLiteral("530f8afbc74536b9a963b4f1c4cb738b"));
    // One all-zero block of plaintext yields one block of ciphertext. The same tag variable is
    // overwritten with the new tag.
    const QByteArray ct2 = Aes256Gcm::encrypt(zeroKey, QByteArray(12, '\0'), QByteArray(16, '\0'), &tag);
    QCOMPARE(ct2.toHex(), QByteArrayLiteral("cea7403d4d606b6e074ec5d3baf39d18"));
    QCOMPARE(tag.toHex(), QByteArrayLiteral("d0d1c8a799996bf0265b98b5d48ab919"));
}

void CryptoPrimitivesTest::gcmOpenerOpensEachMessageInPlace()
{
    Aes256Gcm::Opener opener(testKey());
    // The sizes straddle the 16-byte block boundary, and the short size 3 follows 1000 to show
    // nothing from the longer message carries over.
    for (const int size : {0, 1, 15, 16, 17, 1000, 3}) {
        QByteArray plain(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            plain[i] = char(SecureRandom::uniform(256));
        QByteArray sealed = Aes256Gcm::seal(testKey(), plain);
        // openInPlace decrypts inside sealed's own buffer. Its result is compared as a copy.
        QCOMPARE(opener.openInPlace(sealed.data(), sealed.size()).toByteArray(), plain);
        // A damaged message fails alone: the keyed state serves the next one as before.
        QByteArray damaged = Aes256Gcm::seal(testKey(), plain);
        // The last byte lies in the tag.
        damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x01);
        QVERIFY_THROWS_EXCEPTION(CryptoError, opener.openInPlace(damaged.data(), damaged.size()));
    }
    QByteArray underOtherKey = Aes256Gcm::seal(SecureBytes(QByteArray(32, 'k')), QByteArrayLiteral("other"));
    QVERIFY_THROWS_EXCEPTION(CryptoError, opener.openInPlace(underOtherKey.data(), underOtherKey.size()));
    QByteArray shortInput(27, 'x');
    QVERIFY_THROWS_EXCEPTION(CryptoError, opener.openInPlace(shortInput.data(), shortInput.size()));
    // The constructor, not a later call, refuses a 16-byte key.
    QVERIFY_THROWS_EXCEPTION(CryptoError, Aes256Gcm::Opener(SecureBytes(QByteArray(16, 'k'))));
}

void CryptoPrimitivesTest::gcmSealerSealsEachMessageWithItsOwnNonce()
{
    Aes256Gcm::Sealer sealer(testKey());
    QSet<QByteArray> nonces;
    // Eight messages, with 16 appearing twice, so eight distinct nonces shows that equal lengths
    // do not repeat a nonce.
    for (const int size : {0, 1, 15, 16, 17, 1000, 3, 16}) {
        QByteArray plain(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            plain[i] = char(SecureRandom::uniform(256));
        const QByteArray sealed = sealer.seal(plain);
        QCOMPARE(sealed.size(), size + Aes256Gcm::kOverhead);
        // Each message opens alone, as one sealed by itself does.
        QCOMPARE(Aes256Gcm::open(testKey(), sealed).toByteArray(), plain);
        // The nonce is the first kNonceSize bytes of each sealed message.
        nonces.insert(sealed.left(Aes256Gcm::kNonceSize));
    }
    QCOMPARE(nonces.size(), 8);
    QVERIFY_THROWS_EXCEPTION(CryptoError, Aes256Gcm::Sealer(SecureBytes(QByteArray(16, 'k'))));
}

void CryptoPrimitivesTest::digestVectors()
{
    QCOMPARE(Digest::sha1("abc").toHex(), QByteArrayLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    QCOMPARE(Digest::sha256("abc").toHex(),
             QByteArrayLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // RFC 2202 test case 2.
    QCOMPARE(Digest::hmacSha1("Jefe", "what do ya want for nothing?").toHex(),
             QByteArrayLiteral("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
}

void CryptoPrimitivesTest::pbkdf2Vector()
{
    // RFC 7914 section 11 (PBKDF2-HMAC-SHA256, 1 iteration, 64 bytes).
    const SecureBytes out = Digest::pbkdf2Sha256("passwd", "salt", 1, 64);
    QCOMPARE(out.toByteArray().toHex(),
             QByteArrayLiteral("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                               "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    // An iteration count of zero throws rather than returning a key.
    QVERIFY_THROWS_EXCEPTION(CryptoError, Digest::pbkdf2Sha256("p", "s", 0));
}

void CryptoPrimitivesTest::base64IsStrict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // Rows encode the rules: standard alphabet only, padding to a multiple of four, '=' only at
    // the end of the last group and at most twice, and unused bits clear. For "AQ==", two
    // characters carry 12 bits with 8 used, and Q (16) has its low four bits clear, so it is
    // accepted. R (17) sets the lowest bit. For "AAE=", 18 bits carry 16 used, and E (4) has its
    // low two bits clear, while F (5) and G (6) set one of them.
    QTest::newRow("padded") << QStringLiteral("AAEC/w==") << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("missing padding") << QStringLiteral("AAEC/w") << false;
    QTest::newRow("space inside") << QStringLiteral("AAEC /w==") << false;
    QTest::newRow("url alphabet") << QStringLiteral("AAEC_w==") << false;
    QTest::newRow("non-ASCII") << QStringLiteral("AAEC/é==") << false;
    QTest::newRow("newline") << QStringLiteral("AAEC\n/w==") << false;
    QTest::newRow("one padding") << QStringLiteral("AAE=") << true;
    QTest::newRow("padding inside the last group") << QStringLiteral("AA=A") << false;
    QTest::newRow("three paddings") << QStringLiteral("A===") << false;
    QTest::newRow("padding before the last group") << QStringLiteral("AA==AAAA") << false;
    QTest::newRow("only padding") << QStringLiteral("====") << false;
    QTest::newRow("two paddings, spare bits set") << QStringLiteral("AAECAB==") << false;
    QTest::newRow("two paddings, lowest spare bit set") << QStringLiteral("AR==") << false;
    QTest::newRow("two paddings, spare bits clear") << QStringLiteral("AQ==") << true;
    QTest::newRow("one padding, spare bits set") << QStringLiteral("AAF=") << false;
    QTest::newRow("one padding, highest spare bit set") << QStringLiteral("AAG=") << false;
    // A character outside the alphabet at each place of a whole group.
    QTest::newRow("outside at 1 of 4") << QStringLiteral("AAEC*Q==") << false;
    QTest::newRow("outside at 2 of 4") << QStringLiteral("AAECA-==") << false;
    QTest::newRow("outside at 3 of 4") << QStringLiteral("QUJD.AAA") << false;
    QTest::newRow("outside at 4 of 4") << QStringLiteral("QUJDAAAÿ") << false;
    QTest::newRow("padding at 4 of a whole group") << QStringLiteral("QUJ=QUJD") << false;
    QTest::newRow("every character of the alphabet")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") << true;
}

void CryptoPrimitivesTest::base64IsStrict()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // Both the QString and the byte-array overloads must agree on every row.
    QCOMPARE(StrictText::fromBase64(text).has_value(), accepted);
    QCOMPARE(StrictText::fromBase64(text.toLatin1()).has_value(), accepted);
    if (accepted)
        QCOMPARE(*StrictText::fromBase64(text), QByteArray::fromBase64(text.toLatin1()));
    // Decoding into a buffer of one's own agrees, and writes no further than it says.
    const QByteArray latin = text.toLatin1();
    // Four characters decode to at most three bytes. For "AAEC/w==", 8 characters give room for 6
    // bytes, followed by 4 '#' guard bytes.
    QByteArray target(latin.size() / 4 * 3 + 4, '#');
    // A negative return marks rejected input.
    const qsizetype decoded = StrictText::fromBase64Into(latin, target.data());
    QCOMPARE(decoded >= 0, accepted);
    if (accepted) {
        QCOMPARE(target.left(decoded), *StrictText::fromBase64(latin));
        // The guard bytes past the largest possible output must remain untouched.
        QCOMPARE(target.mid(latin.size() / 4 * 3), QByteArray(4, '#'));
    }
    // Every length of random bytes comes back as it went.
    for (int size = 0; size < 70; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(SecureRandom::uniform(256));
        QCOMPARE(*StrictText::fromBase64(StrictText::toBase64(bytes)), bytes);
        QCOMPARE(*StrictText::fromBase64(StrictText::toBase64(bytes).toLatin1()), bytes);
    }
}

void CryptoPrimitivesTest::utf8IsStrict()
{
    QCOMPARE(StrictText::fromUtf8(QByteArray("Gr\xc3\xbc\xc3\x9f"
                                             "e"))
                 .value(),
             QStringLiteral("Grüße"));
    QVERIFY(!StrictText::fromUtf8(QByteArray("bad \xff byte")).has_value());
    // A lead byte with no continuation byte is refused rather than dropped.
    QVERIFY(!StrictText::fromUtf8(QByteArray("\xc3")).has_value());
    // A leading byte-order mark is kept as U+FEFF, not stripped.
    QCOMPARE(StrictText::fromUtf8(QByteArray("\xef\xbb\xbfx")).value(), QString(QChar(0xfeff)) + QLatin1Char('x'));
    // A lone surrogate has no UTF-8 form, so the conversion yields nothing.
    QVERIFY(!StrictText::toUtf8(QString(QChar(0xd800))).has_value());
    // These two bytes encode to the characters where the URL alphabet differs from the standard
    // one.
    QCOMPARE(StrictText::fromBase64Url(StrictText::toBase64Url("\xfb\xff")).value(), QByteArray("\xfb\xff"));
}

void CryptoPrimitivesTest::uniformStaysInRange()
{
    QVector<int> seen(7, 0);
    // With 7000 draws over 7 values, each value is expected about 1000 times.
    for (int i = 0; i < 7000; ++i)
        ++seen[int(SecureRandom::uniform(7))];
    for (int count : seen)
        QVERIFY(count > 700); // each residue about 1000 times; a bias or a stuck value fails
}

namespace {
// The 1024-bit MODP prime of RFC 2409, big-endian.
QByteArray modp1024()
{
    // 256 hex digits give 128 bytes, the same length as publicValue.
    return QByteArray::fromHex(
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
        "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
        "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF");
}

QByteArray plusOne(QByteArray number, int delta)
{
    // Big-endian add or subtract of a small delta (no wrap past the first byte needed here).
    int carry = delta;
    // Carry starts as delta and runs from the last byte. It stops once nothing is left to carry.
    // For +1 on a number ending in 0xFF, v is 256, so the byte becomes 0x00 and 1 carries into the
    // byte before.
    for (qsizetype i = number.size() - 1; i >= 0 && carry != 0; --i) {
        int v = uchar(number[i]) + carry;
        // A negative v is a borrow of -1 from the next byte up.
        carry = v < 0 ? -1 : v > 255 ? 1 : 0;
        number[i] = char(v & 0xFF);
    }
    return number;
}
} // namespace

void CryptoPrimitivesTest::secretSessionRefusesPeerValuesOutsideTheGroup_data()
{
    // A peer value of 0, 1 or p-1 gives a shared value anyone can name; p and beyond are no
    // element of the group.
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << QByteArray() << false;
    // Zero is given as 128 bytes while one and two are single bytes, so peer values are judged as
    // numbers, not by length.
    QTest::newRow("zero") << QByteArray(128, '\0') << false;
    QTest::newRow("one") << QByteArray::fromHex("01") << false;
    QTest::newRow("p - 1") << plusOne(modp1024(), -1) << false;
    QTest::newRow("p") << modp1024() << false;
    QTest::newRow("p + 1") << plusOne(modp1024(), 1) << false;
    QTest::newRow("two") << QByteArray::fromHex("02") << true;
    QTest::newRow("p - 2") << plusOne(modp1024(), -2) << true;
    // A genuine public value from a fresh cipher has to be accepted.
    QTest::newRow("another side's value") << SecretSessionCipher().publicValue() << true;
}

void CryptoPrimitivesTest::secretSessionRefusesPeerValuesOutsideTheGroup()
{
    QFETCH(QByteArray, peer);
    QFETCH(bool, accepted);
    SecretSessionCipher cipher;
    QCOMPARE(cipher.publicValue().size(), 128);
    // agree reports acceptance, and hasKey must match it, so a refused peer leaves no key behind.
    QCOMPARE(cipher.agree(peer), accepted);
    QCOMPARE(cipher.hasKey(), accepted);
}

void CryptoPrimitivesTest::secretSessionDecryptsNothingMalformed()
{
    SecretSessionCipher cipher;
    const QByteArray iv(16, 'i');
    // No key yet.
    QVERIFY(!cipher.decrypt(iv, QByteArray(16, 'c')));
    // Agreeing with another fresh cipher's value supplies the key that the later checks need.
    QVERIFY(cipher.agree(SecretSessionCipher().publicValue()));
    QVERIFY(!cipher.decrypt(QByteArray(15, 'i'), QByteArray(16, 'c'))); // short IV
    QVERIFY(!cipher.decrypt(iv, QByteArray()));                         // nothing
    // 17 bytes is not a whole number of 16-byte blocks.
    QVERIFY(!cipher.decrypt(iv, QByteArray(17, 'c')));                  // not whole blocks
    // Random blocks almost never end in valid padding; of 64 tries at most a few may.
    int accepted = 0;
    // 64 random two-block ciphertexts are tried. The limit of 8 leaves room for the occasional
    // chance acceptance while still catching a decrypt that accepts anything.
    for (int i = 0; i < 64; ++i)
        accepted += cipher.decrypt(iv, SecureRandom::bytes(32).toByteArray()) ? 1 : 0;
    QVERIFY(accepted < 8);
}

// Builds a main that runs every slot without a GUI application.
QTEST_GUILESS_MAIN(CryptoPrimitivesTest)
#include "tst_crypto_primitives.moc"
