/*
 * Keeps the answers of keychain reads, guarded by a counter: changed() stamps an entry with the
 * next mark and drops its answer, keep() refuses an answer asked for before that stamp, and every
 * removal zeroes a held value before erasing it.
 */
#include "services/vault/KeptKeychainReads.h"

void KeptKeychainReads::changed(const QString &key)
{
    m_lastChange.insert(key, ++m_changes);
    drop(key);
}

void KeptKeychainReads::keep(const QString &key, quint64 askedAt, const std::optional<QString> &answer)
{
    // Strictly greater: a change stamped 5 refuses a read asked for at mark 4, while a read asked
    // for at mark 5 is kept.
    if (m_lastChange.value(key, 0) > askedAt)
        return;
    drop(key);
    m_answers.insert(key, answer);
}

std::optional<std::optional<QString>> KeptKeychainReads::find(const QString &key) const
{
    const auto found = m_answers.constFind(key);
    if (found == m_answers.constEnd())
        return std::nullopt;
    return *found;
}

void KeptKeychainReads::forget(const QStringList &keys)
{
    for (const QString &key : keys)
        drop(key);
}

void KeptKeychainReads::clear()
{
    const QStringList keys = m_answers.keys();
    forget(keys);
}

void KeptKeychainReads::drop(const QString &key)
{
    const auto found = m_answers.find(key);
    if (found == m_answers.end())
        return;
    // Some entries hold keys in clear (the database key before a data key wraps it).
    if (found->has_value())
        (*found)->fill(QChar(0));
    m_answers.erase(found);
}
