#include "features/health/VaultHealthAnalysis.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// A password as a key of the grouping table, viewed in its entry: the vault's own passwords
// are no attacker's input, so a fast hash serves, where Qt's seeded string hash costs as much as
// a sixth of rating the password.
struct PasswordKey {
    QStringView text;
    bool operator==(const PasswordKey &other) const { return text == other.text; }
};

size_t qHash(const PasswordKey &key, size_t seed)
{
    return std::hash<std::u16string_view>{}(std::u16string_view(key.text.utf16(), size_t(key.text.size()))) ^ seed;
}

} // namespace

VaultHealthAnalysis VaultHealthAnalysis::analyze(const QList<VaultHealthEntry> &entries, qint64 nowMs,
                                                 const StrengthRater &rate)
{
    VaultHealthAnalysis result;
    result.m_entries = entries;
    // Per distinct password, in the order each first occurs: how many entries share it and
    // whether it is weak. Per entry: its password's group.
    QHash<PasswordKey, qsizetype> groupOf;
    groupOf.reserve(entries.size());
    std::vector<qsizetype> groupSize, groupOfEntry(size_t(entries.size()), -1);
    std::vector<bool> groupWeak;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const VaultHealthEntry &entry = entries[i];
        if (entry.password.isEmpty())
            continue;
        const PasswordKey key{entry.password};
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            bool weak = true;
            if (entry.password.size() >= kMinimumLength) {
                const PasswordStrength strength = rate(entry.password);
                weak = strength == PasswordStrength::weak || strength == PasswordStrength::fair;
            }
            it = groupOf.insert(key, qsizetype(groupSize.size()));
            groupSize.push_back(0);
            groupWeak.push_back(weak);
        }
        const qsizetype group = *it;
        groupOfEntry[size_t(i)] = group;
        ++groupSize[size_t(group)];
        if (groupWeak[size_t(group)])
            result.m_weak << i;
        if (nowMs - entry.item.updatedAt > kOldAfterMs)
            result.m_old << i;
    }
    // The shared passwords' entries, group after group: each group's members in list order.
    std::vector<qsizetype> groupStart(groupSize.size() + 1, 0);
    for (size_t group = 0; group < groupSize.size(); ++group)
        groupStart[group + 1] = groupStart[group] + (groupSize[group] >= 2 ? groupSize[group] : 0);
    result.m_reused.resize(groupStart.back());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qsizetype group = groupOfEntry[size_t(i)];
        if (group >= 0 && groupSize[size_t(group)] >= 2)
            result.m_reused[groupStart[size_t(group)]++] = i;
    }
    return result;
}

QList<VaultHealthEntry> VaultHealthAnalysis::pick(const QList<qsizetype> &indices) const
{
    QList<VaultHealthEntry> picked;
    picked.reserve(indices.size());
    for (const qsizetype index : indices)
        picked << m_entries[index];
    return picked;
}

int VaultHealthAnalysis::securityScore(int entries, int weak, int reused, int old, int breached)
{
    if (entries <= 0)
        return 100;
    const double n = entries;
    const double score = 100.0 - 40.0 * weak / n - 35.0 * reused / n - 15.0 * old / n - 50.0 * breached / n;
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
