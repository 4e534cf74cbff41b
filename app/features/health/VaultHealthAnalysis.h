#pragma once

#include "core/PasswordStrength.h"
#include "models/VaultItem.h"

#include <QList>
#include <QString>
#include <functional>

// One item of the health report: the item and the credentials read from its payload.
struct VaultHealthEntry {
    VaultItem item;
    QString username;
    QString password; // never empty
};

// Weak, reused and old entries of the vault, found in one pass, and the score over them.
class VaultHealthAnalysis {
public:
    using StrengthRater = std::function<PasswordStrength(const QString &password)>;
    static constexpr qint64 kOldAfterMs = 31'536'000'000; // 365 days
    static constexpr int kMinimumLength = 10;

    // Entries with an empty password are passed over. Each distinct password is rated once.
    static VaultHealthAnalysis analyze(const QList<VaultHealthEntry> &entries, qint64 nowMs, const StrengthRater &rate);

    // The entries of each finding, in the order of the analysed list.
    QList<VaultHealthEntry> weakEntries() const { return pick(m_weak); }
    // Groups of the same password next to each other, in the order each password first occurs.
    QList<VaultHealthEntry> reusedEntries() const { return pick(m_reused); }
    QList<VaultHealthEntry> oldEntries() const { return pick(m_old); }
    // The same findings as indices into the analysed list.
    const QList<qsizetype> &weakIndices() const { return m_weak; }
    const QList<qsizetype> &reusedIndices() const { return m_reused; }
    const QList<qsizetype> &oldIndices() const { return m_old; }
    qsizetype weakCount() const { return m_weak.size(); }
    qsizetype reusedCount() const { return m_reused.size(); }
    qsizetype oldCount() const { return m_old.size(); }

    // 100 - 40 w/n - 35 r/n - 15 o/n - 50 b/n, rounded half away from zero, within 0..100: n the
    // number of entries, b the entries found breached so far. Every term weighs its findings
    // against all entries, so a breach found early in a scan costs what it costs at the end.
    static int securityScore(int entries, int weak, int reused, int old, int breached);
    // Green from 80, amber from 50, red below.
    static quint32 scoreColor(int score);

private:
    QList<VaultHealthEntry> pick(const QList<qsizetype> &indices) const;

    // The analysed list (shared, not copied) and, per finding, indices into it.
    QList<VaultHealthEntry> m_entries;
    QList<qsizetype> m_weak, m_reused, m_old;
};
