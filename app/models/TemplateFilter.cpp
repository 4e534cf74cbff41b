#include "models/TemplateFilter.h"

namespace TemplateFilter {

QList<PasswordTemplate> apply(const QList<PasswordTemplate> &templates, const std::optional<QString> &categoryId,
                              const QString &query)
{
    const QString q = query.trimmed().toLower();
    QString compactQuery = q;
    compactQuery.remove(QLatin1Char(' '));
    QList<PasswordTemplate> result;
    for (const PasswordTemplate &entry : templates) {
        if (categoryId && entry.categoryId != *categoryId)
            continue;
        if (!q.isEmpty()) {
            const QString id = entry.id.toLower();
            QString compactId = id;
            compactId.remove(QLatin1Char('_'));
            const bool matches = entry.name.toLower().contains(q) || id.contains(q) ||
                                 compactId.contains(compactQuery) || compactQuery.contains(compactId);
            if (!matches)
                continue;
        }
        result.append(entry);
    }
    return result;
}

} // namespace TemplateFilter
