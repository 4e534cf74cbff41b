/*
 * Finds the catalogue template id for a vault item. It first tries the id after "template_" in the
 * item's category type, then its lower-cased title, trimmed and with spaces dropped. The
 * constructor records, once per catalogue, which id lengths occur for each first character.
 * mayHold checks that record so most titles are turned away before any hash lookup, and holds then
 * asks the index itself.
 */
#include "features/vault/VaultTemplateMatch.h"

#include <QVarLengthArray>
#include <algorithm>

namespace {

constexpr qsizetype kOtherFirst = 128;
constexpr qsizetype kLongest = 63;

// Characters below 128 each get their own slot, and every other character shares slot 128, which
// is why the array has 129 slots.
qsizetype firstSlot(QChar first)
{
    return first.unicode() < kOtherFirst ? qsizetype(first.unicode()) : kOtherFirst;
}

} // namespace

VaultTemplateMatch::VaultTemplateMatch(TemplateRepository::TemplateIndex templates) : m_templates(std::move(templates))
{
    if (!m_templates)
        return;
    // Bit n of a slot is set when some id starting with that character is n long, and any length
    // of 63 or more sets bit 63: an id "github" sets bit 6 of slot 103.
    for (auto it = m_templates->keyBegin(); it != m_templates->keyEnd(); ++it)
        if (!it->isEmpty())
            m_lengthsByFirst[std::size_t(firstSlot(it->front()))] |= quint64(1) << std::min(it->size(), kLongest);
}

VaultTemplateMatch VaultTemplateMatch::ofLoadedCatalogue()
{
    return VaultTemplateMatch(TemplateRepository::templatesById());
}

bool VaultTemplateMatch::mayHold(QChar first, qsizetype length) const
{
    return (m_lengthsByFirst[std::size_t(firstSlot(first))] >> std::min(length, kLongest)) & 1;
}

QString VaultTemplateMatch::templateIdOf(const VaultItem &item, const QString &foldedTitle) const
{
    if (!m_templates || m_templates->isEmpty())
        return {};
    static const QString prefix = QStringLiteral("template_");
    if (item.categoryType.startsWith(prefix)) {
        const QStringView own = QStringView(item.categoryType).mid(prefix.size());
        if (holds(own))
            return own.toString();
    }
    // The title trimmed, its inner spaces dropped; looked up without a text of its own.
    const QStringView title = QStringView(foldedTitle).trimmed();
    // The length tested is the key's length once spaces are dropped: "my bank" is 7 long with one
    // space, so 6.
    if (title.isEmpty() || !mayHold(title.front(), title.size() - title.count(QLatin1Char(' '))))
        return {};
    QVarLengthArray<QChar, 128> byTitle;
    for (const QChar c : title)
        if (c != QLatin1Char(' '))
            byTitle.append(c);
    const QStringView key(byTitle.constData(), byTitle.size());
    return holds(key) ? key.toString() : QString();
}

bool VaultTemplateMatch::holds(QStringView id) const
{
    // An empty id skips the length filter and goes straight to the index.
    if (!id.isEmpty() && !mayHold(id.front(), id.size()))
        return false;
    // Looked up in place: only a match is copied, by the caller.
    return m_templates->contains(QString::fromRawData(id.data(), id.size()));
}
