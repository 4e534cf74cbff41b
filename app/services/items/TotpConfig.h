#pragma once

#include <QString>
#include <optional>

// What a pasted otpauth link gives: seed, issuer and account. Period, digits and algorithm of
// the link are not kept; every code is HMAC-SHA1, 6 digits, 30-second step.
struct TotpConfig {
    QString secret; // base32, trimmed, never empty
    QString issuer;
    QString accountName;

    // None for anything that is not a time-based otpauth link with a secret; never throws.
    static std::optional<TotpConfig> fromUri(const QString &text);

    bool operator==(const TotpConfig &) const = default;
};
