/*
 * Rates a password in two stages. Fewer than 8 code points, or an exact case-insensitive match
 * with the common list, is weak at once. Otherwise points for length and character classes, minus
 * 2 for a predictable pattern, map to the four levels.
 */
#include "core/PasswordStrengthEstimator.h"

#include <QSet>
#include <array>

namespace {

constexpr std::array<const char *, 24> kCommon{
    "12345678",  "123456789", "1234567890", "password", "password1", "password123", "qwerty",     "qwertyuiop",
    "qwerty123", "11111111",  "00000000",   "iloveyou", "admin123",  "welcome1",    "letmein",    "abc12345",
    "sifre123",  "parola123", "sifre1234",  "parola",   "sifre",     "galatasaray", "fenerbahce", "besiktas",
};

constexpr std::array<const char *, 5> kRuns{"abcdefghijklmnopqrstuvwxyz", "0123456789", "qwertyuiop", "asdfghjkl",
                                            "zxcvbnm"};

bool isPredictable(const QString &lower)
{
    const QList<uint> codePoints = lower.toUcs4();
    // Three or fewer distinct characters, as in "abababab", count as predictable.
    if (QSet<uint>(codePoints.begin(), codePoints.end()).size() <= 3)
        return true;
    for (const char *run : kRuns) {
        const QLatin1String sequence(run);
        // Every 5-character window of each run is tried, forward only, on the lower-cased text, so
        // "ABCDE" matches but "edcba" does not.
        for (qsizetype start = 0; start + 5 <= sequence.size(); ++start) {
            if (lower.contains(sequence.mid(start, 5)))
                return true;
        }
    }
    return false;
}

} // namespace

PasswordStrength PasswordStrengthEstimator::evaluate(const QString &password)
{
    const QList<uint> codePoints = password.toUcs4();
    const qsizetype length = codePoints.size();
    if (length < 8)
        return PasswordStrength::weak;
    const QString lower = password.toLower();
    for (const char *common : kCommon) {
        if (lower == QLatin1String(common))
            return PasswordStrength::weak;
    }

    bool hasLower = false, hasUpper = false, hasDigit = false, hasOther = false;
    for (const uint c : codePoints) {
        // Only ASCII letters and digits have classes of their own; any other code point, accented
        // letters included, counts as other.
        if (c >= 'a' && c <= 'z')
            hasLower = true;
        else if (c >= 'A' && c <= 'Z')
            hasUpper = true;
        else if (c >= '0' && c <= '9')
            hasDigit = true;
        else
            hasOther = true;
    }
    const int classes = int(hasLower) + int(hasUpper) + int(hasDigit) + int(hasOther);

    int score = 0;
    score += length >= 12 ? 1 : 0;
    score += length >= 16 ? 1 : 0;
    score += classes >= 3 ? 1 : 0;
    score += (classes >= 2 && length >= 10) ? 1 : 0;
    // For "Abcdefgh12" the classes give 2 points, but "abcde" is a run, so the score drops to 0:
    // weak.
    if (isPredictable(lower))
        score -= 2;

    if (score <= 0)
        return PasswordStrength::weak;
    if (score == 1)
        return PasswordStrength::fair;
    if (score == 2)
        return PasswordStrength::good;
    return PasswordStrength::strong;
}
