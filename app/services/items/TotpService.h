#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Time-based one-time codes (HOTP over a 30-second counter, HMAC-SHA1, 6 digits).
class TotpService {
public:
    static constexpr int kStepSeconds = 30;
    static constexpr int kDigits = 6;

    // RFC 4648 base32; case, blanks, "-", "=" and "_" ignored; none on any other character.
    static std::optional<QByteArray> decodeBase32(const QString &text);

    // The code for the clock's current time; none when the seed does not decode or is empty.
    static std::optional<QString> generateCode(const QString &secret, const Clock &clock);
    static std::optional<QString> generateCode(const QString &secret);
    // The code of the window holding unixSeconds.
    static std::optional<QString> generateCodeAt(const QString &secret, qint64 unixSeconds);

    // 1 to 30: whole seconds left in the current window.
    static int getRemainingSeconds(const Clock &clock);
    static int getRemainingSeconds();
    // getRemainingSeconds() / 30.
    static double getProgress(const Clock &clock);
    static double getProgress();

    // "123 456" for six characters, "1234 5678" for eight, anything else unchanged.
    static QString formatCode(const QString &code);
};
