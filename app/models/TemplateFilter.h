#pragma once

#include "models/PasswordTemplate.h"

#include <QList>
#include <QString>
#include <optional>

// The template picker's filter: an optional category (exact id) and a search text matched
// against name and id, catalogue order kept.
namespace TemplateFilter {
QList<PasswordTemplate> apply(const QList<PasswordTemplate> &templates, const std::optional<QString> &categoryId,
                              const QString &query);
}
