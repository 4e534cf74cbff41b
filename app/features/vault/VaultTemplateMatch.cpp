#include "features/vault/VaultTemplateMatch.h"

#include <QVarLengthArray>

VaultTemplateMatch VaultTemplateMatch::ofLoadedCatalogue()
{
    return VaultTemplateMatch(TemplateRepository::templatesById());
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
    QVarLengthArray<QChar, 128> byTitle;
    for (const QChar c : QStringView(foldedTitle).trimmed())
        if (c != QLatin1Char(' '))
            byTitle.append(c);
    const QStringView key(byTitle.constData(), byTitle.size());
    return !key.isEmpty() && holds(key) ? key.toString() : QString();
}

bool VaultTemplateMatch::holds(QStringView id) const
{
    // Looked up in place: only a match is copied, by the caller.
    return m_templates->contains(QString::fromRawData(id.data(), id.size()));
}
