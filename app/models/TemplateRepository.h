#pragma once

#include "models/PasswordTemplate.h"
#include "models/TemplateCategory.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The service-template catalogue, read from its asset once per run. The cache is shared by
// every instance and lives for the whole process; a failed load caches nothing, so the next
// call reads the asset again.
class TemplateRepository {
public:
    using TemplateList = std::shared_ptr<const QList<PasswordTemplate>>;
    using CategoryList = std::shared_ptr<const QList<TemplateCategory>>;
    // The loaded templates by id; never changed once made, so any thread may read it.
    using TemplateIndex = std::shared_ptr<const QHash<QString, PasswordTemplate>>;

    static QString defaultAssetPath();

    explicit TemplateRepository(QString assetPath = defaultAssetPath());

    // The cached list once loaded (the same object on every call). Throws on an unreadable
    // asset, bad JSON or a malformed entry; nothing is cached then.
    QCoro::Task<TemplateList> loadTemplates();
    QCoro::Task<CategoryList> loadCategories();

    // Loads the templates from the shipped asset unless they are already loaded.
    static QCoro::Task<void> ensureLoaded();
    // None until the first template load has completed.
    static std::optional<PasswordTemplate> getTemplateByIdSync(const QString &id);
    // The templates by id as loaded now: empty until the first template load has completed.
    // Read it on the window's thread, where the catalogue is loaded.
    static TemplateIndex templatesById();

private:
    QString m_assetPath;
};
