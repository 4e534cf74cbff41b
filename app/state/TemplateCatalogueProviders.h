#pragma once

#include "models/TemplateRepository.h"

#include <QObject>
#include <QString>
#include <exception>
#include <optional>

// A value that is loading, loaded or failed.
template <typename T> struct AsyncValue {
    enum class Status { loading, data, error };
    Status status = Status::loading;
    T value{};
    std::exception_ptr error;
    QString errorText;

    bool isLoading() const { return status == Status::loading; }
    bool hasData() const { return status == Status::data; }
    bool hasError() const { return status == Status::error; }
};

// The template catalogue as the template picker watches it: the repository, the loaded
// templates and categories, the chosen category, the search text and the filtered list.
class TemplateCatalogueProviders : public QObject {
    Q_OBJECT

public:
    explicit TemplateCatalogueProviders(TemplateRepository repository = TemplateRepository(),
                                        QObject *parent = nullptr);

    TemplateRepository &templateRepository() { return m_repository; }

    // Starts both loads once; the values are loading until they finish.
    void load();
    const AsyncValue<TemplateRepository::TemplateList> &allTemplates() const { return m_templates; }
    const AsyncValue<TemplateRepository::CategoryList> &templateCategories() const { return m_categories; }

    // None means every category.
    const std::optional<QString> &selectedTemplateCategory() const { return m_selectedCategory; }
    void setSelectedTemplateCategory(std::optional<QString> categoryId);
    const QString &templateSearchQuery() const { return m_searchQuery; }
    void setTemplateSearchQuery(const QString &query);
    // Both back to their first values (the picker does this each time it opens).
    void resetSelection();

    // Loading while the templates load; the same error when their load failed; else filtered.
    AsyncValue<QList<PasswordTemplate>> filteredTemplates() const;

signals:
    void changed();

private:
    QCoro::Task<void> loadTemplates();
    QCoro::Task<void> loadCategories();

    TemplateRepository m_repository;
    AsyncValue<TemplateRepository::TemplateList> m_templates;
    AsyncValue<TemplateRepository::CategoryList> m_categories;
    std::optional<QString> m_selectedCategory;
    QString m_searchQuery;
    bool m_started = false;
};
