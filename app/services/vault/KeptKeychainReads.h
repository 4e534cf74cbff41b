#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Answers of keychain reads kept for a later read of the same entry, so that the reads an unlock
// needs after its derivation can be asked for while the derivation runs. An answer is kept only
// when no write or removal of its entry went through the keychain from the moment the read was
// asked for, and it is dropped at the entry's next write or removal, so a kept answer is always
// what a read at that moment would give from this process's point of view.
class KeptKeychainReads {
public:
    // The mark of this moment, taken when a read is asked for.
    quint64 mark() const { return m_changes; }
    // A write or removal of key starts or ends: its kept answer is dropped.
    void changed(const QString &key);
    // Keeps the answer of a read of key asked for at askedAt, unless key changed since then.
    void keep(const QString &key, quint64 askedAt, const std::optional<QString> &answer);
    // The kept answer of key; none when nothing is kept for it.
    std::optional<std::optional<QString>> find(const QString &key) const;
    void forget(const QStringList &keys);
    void clear();

private:
    void drop(const QString &key);

    quint64 m_changes = 0;
    QHash<QString, quint64> m_lastChange;
    QHash<QString, std::optional<QString>> m_answers;
};
