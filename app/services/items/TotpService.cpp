/*
 * Computes time-based codes. decodeBase32 turns the seed into key bytes, and generateCodeAt hashes
 * the 30-second counter with HMAC-SHA1 and truncates it to six digits. The clock overloads and the
 * window helpers all divide the clock's milliseconds with floorDiv, so codes and countdowns agree
 * on the same window.
 */
#include "services/items/TotpService.h"

#include "core/crypto/Digest.h"
#include "core/crypto/SecureBytes.h"
#include "platform/SystemClock.h"

namespace {

// Divides rounding toward minus infinity for the positive divisors used here: floorDiv(-1, 30) is
// -1 where plain '/' gives 0.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    if ((value % divisor != 0) && (value < 0))
        --quotient;
    return quotient;
}

} // namespace

std::optional<QByteArray> TotpService::decodeBase32(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text.toUpper()) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('=') || c == QLatin1Char('_'))
            continue;
        cleaned.append(c);
    }
    if (cleaned.isEmpty())
        return std::nullopt;

    QByteArray out;
    out.reserve(cleaned.size() * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : cleaned) {
        int value;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            value = c.unicode() - 'A';
        else if (c >= QLatin1Char('2') && c <= QLatin1Char('7'))
            value = c.unicode() - '2' + 26;
        else
            return std::nullopt;
        // Each character adds five bits and a byte is emitted once eight are pending. For example,
        // "MY" is 12 and 24, ten bits whose top eight give 0x66; the last two are left over at the
        // end and dropped.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xFF));
        }
        // The mask keeps fewer than eight bits between characters, so the five-bit shift never
        // overflows 32 bits.
        buffer &= (1u << bits) - 1; // keep only the pending bits
    }
    return out;
}

std::optional<QString> TotpService::generateCodeAt(const QString &secret, qint64 unixSeconds)
{
    auto decoded = decodeBase32(secret);
    if (!decoded || decoded->isEmpty())
        return std::nullopt;

    // For example, 59 s gives counter 1, which is written big-endian into the eight bytes.
    const quint64 counter = quint64(floorDiv(unixSeconds, kStepSeconds));
    QByteArray message(8, '\0');
    for (int i = 7, shift = 0; i >= 0; --i, shift += 8)
        message[i] = char((counter >> shift) & 0xFF);

    QByteArray mac = Digest::hmacSha1(*decoded, message);
    SecureBytes::wipe(*decoded);
    // The low four bits of the last MAC byte pick an offset from 0 to 15, and the four bytes from
    // there, top bit cleared, form a 31-bit number. An HMAC-SHA1 is 20 bytes, so offset + 3 stays
    // inside.
    const int offset = static_cast<unsigned char>(mac.at(mac.size() - 1)) & 0x0F;
    const quint32 binary = (quint32(static_cast<unsigned char>(mac.at(offset)) & 0x7F) << 24) |
                           (quint32(static_cast<unsigned char>(mac.at(offset + 1))) << 16) |
                           (quint32(static_cast<unsigned char>(mac.at(offset + 2))) << 8) |
                           quint32(static_cast<unsigned char>(mac.at(offset + 3)));
    SecureBytes::wipe(mac);
    // The code is the last six decimal digits, zero-padded, so 1234 gives "001234".
    return QStringLiteral("%1").arg(binary % 1000000u, kDigits, 10, QLatin1Char('0'));
}

std::optional<QString> TotpService::generateCode(const QString &secret, const Clock &clock)
{
    return generateCodeAt(secret, floorDiv(clock.nowMs(), 1000));
}

std::optional<QString> TotpService::generateCode(const QString &secret)
{
    return generateCode(secret, SystemClock::instance());
}

int TotpService::getRemainingSeconds(const Clock &clock)
{
    const qint64 seconds = floorDiv(clock.nowMs(), 1000);
    // For example, 65 s is 5 s into its window and leaves 25; exactly 60 s leaves 30, never 0.
    const qint64 intoWindow = seconds - floorDiv(seconds, kStepSeconds) * kStepSeconds;
    return kStepSeconds - int(intoWindow);
}

int TotpService::getRemainingSeconds()
{
    return getRemainingSeconds(SystemClock::instance());
}

double TotpService::getProgress(const Clock &clock)
{
    return getRemainingSeconds(clock) / double(kStepSeconds);
}

double TotpService::getProgress()
{
    return getProgress(SystemClock::instance());
}

QString TotpService::formatCode(const QString &code)
{
    if (code.size() == 6)
        return code.left(3) + QLatin1Char(' ') + code.right(3);
    if (code.size() == 8)
        return code.left(4) + QLatin1Char(' ') + code.right(4);
    return code;
}
