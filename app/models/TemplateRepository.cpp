#include "models/TemplateRepository.h"

#include "core/JsonMemberStreams.h"
#include "models/TemplateFormatError.h"

#include <QFile>
#include <QHash>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

// The catalogue lives in a resource of a static library: it has to be registered by hand.
static void registerCatalogueResource()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(templates);
        return true;
    }();
    (void)registered;
}

namespace {

struct Cache {
    TemplateRepository::TemplateList templates;
    TemplateRepository::CategoryList categories;
    // Replaced as a whole, never edited in place.
    TemplateRepository::TemplateIndex templatesById = std::make_shared<const QHash<QString, PasswordTemplate>>();
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

QByteArray readCatalogue(const QString &path)
{
    registerCatalogueResource();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Template catalogue could not be read: " + file.errorString().toStdString());
    return file.readAll();
}

// Each entry of the catalogue's list under `key`, read one at a time as its own tree: no tree of
// the whole catalogue is built. Throws as the entries' readers do, and TemplateFormatError when
// the text is not JSON of an object or the list is missing or not a list.
template <class Entry> std::shared_ptr<QList<Entry>> readEntries(const QByteArray &bytes, const char *key)
{
    const std::optional<nlohmann::ordered_json> root =
        BoundedJson::parseObjectMembers(bytes, {key}, BoundedJson::Containers::Empty);
    if (!root) {
        if (!BoundedJson::accept(bytes))
            throw TemplateFormatError("Template catalogue is not valid JSON");
        throw TemplateFormatError("Template catalogue must be an object");
    }
    const auto it = root->find(key);
    if (it == root->end() || !it->is_array())
        throw TemplateFormatError(std::string("Template catalogue \"") + key + "\" must be a list");
    auto list = std::make_shared<QList<Entry>>();
    const std::function<bool(nlohmann::ordered_json &&)> read = [&list](nlohmann::ordered_json &&entry) {
        list->append(Entry::fromJson(entry));
        return true;
    };
    if (!BoundedJson::forEachListTree(bytes, key, read))
        throw TemplateFormatError("Template catalogue is not valid JSON");
    return list;
}

} // namespace

QString TemplateRepository::defaultAssetPath()
{
    return QStringLiteral(":/assets/data/default_templates.json");
}

TemplateRepository::TemplateRepository(QString assetPath) : m_assetPath(std::move(assetPath))
{
}

QCoro::Task<TemplateRepository::TemplateList> TemplateRepository::loadTemplates()
{
    // co_return of a non-const lvalue moves it in QCoro 0.8 (its return_value(U&&)), so the
    // cache is always handed out through a local copy.
    if (TemplateList cached = cache().templates)
        co_return cached;
    const auto list = readEntries<PasswordTemplate>(readCatalogue(m_assetPath), "templates");
    auto byId = std::make_shared<QHash<QString, PasswordTemplate>>();
    for (const PasswordTemplate &entry : *list)
        byId->insert(entry.id, entry); // a later duplicate replaces an earlier one
    TemplateList result = list;
    cache().templates = result;
    cache().templatesById = byId;
    co_return result;
}

QCoro::Task<TemplateRepository::CategoryList> TemplateRepository::loadCategories()
{
    if (CategoryList cached = cache().categories)
        co_return cached;
    const auto list = readEntries<TemplateCategory>(readCatalogue(m_assetPath), "categories");
    CategoryList result = list;
    cache().categories = result;
    co_return result;
}

QCoro::Task<void> TemplateRepository::ensureLoaded()
{
    if (!cache().templates) {
        TemplateRepository repository;
        co_await repository.loadTemplates();
    }
}

TemplateRepository::TemplateIndex TemplateRepository::templatesById()
{
    return cache().templatesById;
}

std::optional<PasswordTemplate> TemplateRepository::getTemplateByIdSync(const QString &id)
{
    const auto byId = cache().templatesById;
    const auto it = byId->constFind(id);
    if (it == byId->constEnd())
        return std::nullopt;
    return *it;
}
