/*
 * Builds a password from lower case plus the chosen classes, with SecureRandom::uniform making
 * every choice. When the length is at least the number of classes, one character of each class
 * goes in first and the rest come from the joined pool; a shuffle then mixes all positions.
 */
#include "core/PasswordGenerator.h"

#include "core/crypto/SecureRandom.h"

#include <QList>

namespace {

const QLatin1String kLower("abcdefghijklmnopqrstuvwxyz");
const QLatin1String kUpper("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QLatin1String kDigits("0123456789");
const QLatin1String kSymbols("!@#$%^&*()-_=+[]{}|;:,.<>?");

QChar pick(QLatin1String set)
{
    return QLatin1Char(set.at(qsizetype(SecureRandom::uniform(uint32_t(set.size())))));
}

} // namespace

QString PasswordGenerator::generate(int length, bool upperCase, bool digits, bool symbols)
{
    if (length < 1)
        return QString();
    QList<QLatin1String> sets{kLower};
    if (upperCase)
        sets.append(kUpper);
    if (digits)
        sets.append(kDigits);
    if (symbols)
        sets.append(kSymbols);
    QString pool;
    for (const QLatin1String set : sets)
        pool.append(set);
    const QByteArray poolBytes = pool.toLatin1();
    const QLatin1String poolView(poolBytes);

    QString password;
    password.reserve(length);
    // With length 2 and all four classes, 2 is less than 4, so no class is guaranteed and both
    // characters come from the pool.
    if (length >= sets.size()) {
        for (const QLatin1String set : sets)
            password.append(pick(set));
    }
    while (password.size() < length)
        password.append(pick(poolView));

    // Fisher-Yates, so the guaranteed characters do not sit at the front.
    for (qsizetype i = password.size() - 1; i >= 1; --i) {
        const qsizetype j = qsizetype(SecureRandom::uniform(uint32_t(i + 1)));
        std::swap(password[i], password[j]);
    }
    return password;
}
