/*
 * Loads the template list and the category list once, each into its own loading, data or error
 * value. It also keeps the chosen category and the search text. Every change emits changed, and
 * filteredTemplates derives the filtered list on each call from the current state.
 */
#include "state/TemplateCatalogueProviders.h"

#include "core/ExceptionText.h"
#include "models/TemplateFilter.h"

#include <QPointer>

TemplateCatalogueProviders::TemplateCatalogueProviders(TemplateRepository repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

void TemplateCatalogueProviders::load()
{
    // The guard also blocks a reload after a failed load, because m_started is never cleared.
    if (m_started)
        return;
    m_started = true;
    // Both loads start without awaiting each other, and each one signals on its own, so listeners
    // may hear changed twice.
    loadTemplates();
    loadCategories();
}

QCoro::Task<void> TemplateCatalogueProviders::loadTemplates()
{
    QPointer<TemplateCatalogueProviders> self(this);
    // The result is built locally and assigned only after the QPointer check, so a destroyed
    // object is never written.
    AsyncValue<TemplateRepository::TemplateList> result;
    try {
        result.value = co_await m_repository.loadTemplates();
        result.status = AsyncValue<TemplateRepository::TemplateList>::Status::data;
    } catch (...) {
        result.status = AsyncValue<TemplateRepository::TemplateList>::Status::error;
        result.error = std::current_exception();
        result.errorText = describe(result.error);
    }
    if (!self)
        co_return;
    m_templates = std::move(result);
    emit changed();
}

QCoro::Task<void> TemplateCatalogueProviders::loadCategories()
{
    QPointer<TemplateCatalogueProviders> self(this);
    AsyncValue<TemplateRepository::CategoryList> result;
    try {
        result.value = co_await m_repository.loadCategories();
        result.status = AsyncValue<TemplateRepository::CategoryList>::Status::data;
    } catch (...) {
        result.status = AsyncValue<TemplateRepository::CategoryList>::Status::error;
        result.error = std::current_exception();
        result.errorText = describe(result.error);
    }
    if (!self)
        co_return;
    m_categories = std::move(result);
    emit changed();
}

void TemplateCatalogueProviders::setSelectedTemplateCategory(std::optional<QString> categoryId)
{
    // Two empty optionals compare equal, so clearing a category that is already clear emits
    // nothing.
    if (categoryId == m_selectedCategory)
        return;
    m_selectedCategory = std::move(categoryId);
    emit changed();
}

void TemplateCatalogueProviders::setTemplateSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    emit changed();
}

void TemplateCatalogueProviders::resetSelection()
{
    // Works out whether anything changes before clearing, so that no signal is emitted when both
    // were already at their first values.
    const bool differs = m_selectedCategory.has_value() || !m_searchQuery.isEmpty();
    m_selectedCategory.reset();
    m_searchQuery.clear();
    if (differs)
        emit changed();
}

AsyncValue<QList<PasswordTemplate>> TemplateCatalogueProviders::filteredTemplates() const
{
    AsyncValue<QList<PasswordTemplate>> result;
    // An error takes precedence. Otherwise data is filtered, and any other case keeps the default
    // loading status.
    if (m_templates.hasError()) {
        result.status = AsyncValue<QList<PasswordTemplate>>::Status::error;
        result.error = m_templates.error;
        result.errorText = m_templates.errorText;
    } else if (m_templates.hasData()) {
        result.status = AsyncValue<QList<PasswordTemplate>>::Status::data;
        result.value = TemplateFilter::apply(*m_templates.value, m_selectedCategory, m_searchQuery);
    }
    return result;
}
