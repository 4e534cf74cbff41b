/*
 * Sorts vault entries into weak, reused and old lists and turns their counts into a 0–100 score
 * and a colour band. analyze groups entries by exact password text and rates each distinct
 * password once, so a password shared by many entries is rated only once.
 */
#include "features/vault/VaultHealthAnalysis.h"

#include <QHash>
#include <algorithm>
#include <cmath>

VaultHealthAnalysis VaultHealthAnalysis::analyze(const QList<VaultHealthEntry> &entries, qint64 nowMs,
                                                 const StrengthRater &rate)
{
    VaultHealthAnalysis result;
    // Per distinct password: its group (entry indices) and whether it is weak.
    struct Group {
        QList<qsizetype> members;
        bool weak = false;
    };
    QHash<QString, qsizetype> groupOf;
    QList<Group> groups;
    groupOf.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const VaultHealthEntry &entry = entries[i];
        // An entry with an empty password is skipped: it is never weak, reused or old.
        if (entry.password.isEmpty())
            continue;
        auto it = groupOf.find(entry.password);
        if (it == groupOf.end()) {
            Group group;
            // Too short is weak without asking the rater; otherwise both weak and fair ratings
            // count as weak.
            if (entry.password.size() < kMinimumLength) {
                group.weak = true;
            } else {
                const PasswordStrength strength = rate(entry.password);
                group.weak = strength == PasswordStrength::weak || strength == PasswordStrength::fair;
            }
            // The hash holds the group's index, so groups keeps insertion order and the reused
            // list comes out group by group.
            it = groupOf.insert(entry.password, groups.size());
            groups << group;
        }
        Group &group = groups[*it];
        group.members << i;
        if (group.weak)
            result.m_weak << entry;
        if (nowMs - entry.item.updatedAt > kOldAfterMs)
            result.m_old << entry;
    }
    // Only groups of two or more count, and every member is listed, e.g. three entries sharing one
    // password add three rows.
    for (const Group &group : std::as_const(groups)) {
        if (group.members.size() < 2)
            continue;
        for (qsizetype index : group.members)
            result.m_reused << entries[index];
    }
    return result;
}

// With 10 entries, 2 weak and 1 reused, the score is 100−8−3.5 = 88.5, rounded to 89; 1 breached
// of 4 checked takes a further 12.5, giving 76. No entries scores 100.
int VaultHealthAnalysis::securityScore(int entries, int weak, int reused, int old, int breached, int checked)
{
    if (entries <= 0)
        return 100;
    const double n = entries;
    double score = 100.0 - 40.0 * weak / n - 35.0 * reused / n - 15.0 * old / n;
    if (checked > 0)
        score -= 50.0 * breached / double(checked);
    const long rounded = std::lround(score); // halves away from zero
    return int(std::clamp(rounded, 0L, 100L));
}

quint32 VaultHealthAnalysis::scoreColor(int score)
{
    if (score >= 80)
        return 0xFF10B981u;
    if (score >= 50)
        return 0xFFF59E0Bu;
    return 0xFFEF4444u;
}
