/*
 * Holds the editable state of the item editor (title, colour, category, fixed and generic field
 * values, custom fields, passkey and password history) and turns it into an encrypted vault item.
 * The constructor seeds that state from the arguments, then load() decrypts an existing item's
 * payload, resolves its template and fills the fields through applyPayload. Setters emit changed()
 * when only state moved and formChanged() when the form's shape must be rebuilt. save() checks the
 * input, builds a Draft, records a changed password in the history and hands over to persist(),
 * which seals and writes the item; deleteItem() and createPasskey() work on the same state. Each
 * coroutine keeps a QPointer to the model and stops after an await if the model is gone.
 */
#include "features/editor/AddItemModel.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/sql/StorageFailure.h"
#include "models/CategoryPresets.h"
#include "models/TemplateCategoryStyle.h"
#include "models/TemplateConversions.h"
#include "models/TemplateRepository.h"
#include "platform/Clock.h"
#include "services/items/ItemPayloadCipher.h"
#include "services/items/PasskeyService.h"
#include "services/items/TotpConfig.h"
#include "services/vault/DatabaseService.h"

#include <QRegularExpression>
#include <QUuid>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

// A template item's category type is this prefix followed by the template id, so
// mid(kTemplatePrefix.size()) yields the id for templateById.
const QString kTemplatePrefix = QStringLiteral("template_");

// The title as a template id: trimmed, lower case, without blanks.
QString titleAsTemplateId(const QString &title)
{
    QString id = title.trimmed().toLower();
    // Removes every whitespace character, not only spaces, so " My Bank\tApp " becomes
    // "mybankapp".
    id.remove(QRegularExpression(QStringLiteral("\\s")));
    return id;
}

} // namespace

const QList<quint32> &AddItemModel::palette()
{
    // Built once on the first call; every caller gets a reference to the same list of twenty
    // entries.
    static const QList<quint32> colors{0xFFF44336, 0xFFFF5252, 0xFFE91E63, 0xFFFF4081, 0xFF9C27B0,
                                       0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4, 0xFF00BCD4,
                                       0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B,
                                       0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF607D8B};
    return colors;
}

AddItemModel::AddItemModel(AddItemArgs args, DatabaseService &database, const Clock &clock,
                           const AppLocalizations &localizations, QObject *parent)
    : QObject(parent), m_args(std::move(args)), m_database(database), m_clock(clock), m_localizations(localizations)
{
    m_template = m_args.templ;
    // A template passed in decides the category, overriding args.categoryType.
    m_selectedCategoryType =
        m_template ? PasswordTemplateCategoryPreset::categoryPresetId(*m_template) : m_args.categoryType;
    if (m_args.initialPassword) {
        const QString password = *m_args.initialPassword;
        m_fixed.insert(QStringLiteral("password"), password);
        // Every password key without a value gets the supplied password too, whichever of them the
        // category's form reads.
        for (const QString &key : ItemPayloadFormat::passwordKeys()) {
            if (!generic(key))
                m_generic.set(key, password);
        }
        // The supplied password is shown in clear rather than hidden.
        m_obscurePassword = false;
    }
    if (m_args.item) {
        const VaultItem &item = *m_args.item;
        // An existing item keeps its own category, replacing whatever the arguments' template
        // implied.
        m_selectedCategoryType = item.categoryType;
        if (item.categoryType.startsWith(kTemplatePrefix))
            m_template = templateById(item.categoryType.mid(kTemplatePrefix.size()));
        m_title = item.title;
        m_selectedColor = quint32(item.color);
    } else if (m_template) {
        m_title = m_template->name;
        // A new item from a template takes the template's brand colour, else one derived from its
        // id and category.
        m_selectedColor = m_template->brandColor().value_or(
            TemplateCategoryStyle::brandColorForTemplate(m_template->id, m_template->categoryId));
    }
}

std::optional<PasswordTemplate> AddItemModel::templateById(const QString &id) const
{
    return TemplateRepository::getTemplateByIdSync(id);
}

// ---------------------------------------------------------------- loading

QCoro::Task<void> AddItemModel::load()
{
    // A new item or an empty payload has nothing to decrypt: the state stays as the constructor
    // set it and no loading is signalled.
    if (!m_args.item || m_args.item->encryptedPayload.isEmpty())
        co_return;
    // The coroutine may resume after the model is destroyed; the QPointer is then null, so each
    // member access after an await is guarded by it.
    QPointer<AddItemModel> self(this);
    m_isLoading = true;
    emit changed();
    ItemPayload payload;
    try {
        // A passkey that does not read makes the payload unreadable too: saving it would lose it.
        payload = co_await ItemPayloadCipher::read(m_args.item->encryptedPayload, m_clock.nowMs());
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("AddItemScreen: could not load item payload: ") + describe(error));
        if (self) {
            m_isLoading = false;
            m_loadFailed = true;
            emit changed();
            emit notice(Notice::loadFailed);
        }
        co_return;
    }
    if (!self)
        co_return;
    // A catalogue that cannot be read must not keep the item from showing: it then shows as an
    // item whose template is unknown (no logo, no template fields), and a save keeps its values.
    try {
        co_await TemplateRepository::ensureLoaded();
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("AddItemScreen: template catalogue unavailable: ") + describe(error));
    }
    if (!self)
        co_return;
    // Template resolution order: the prefixed id first, then the title as an id, so a title "Git
    // Hub" looks up "github".
    if (m_selectedCategoryType.startsWith(kTemplatePrefix) && !m_template)
        m_template = templateById(m_selectedCategoryType.mid(kTemplatePrefix.size()));
    if (!m_template) {
        const QString id = titleAsTemplateId(m_title);
        if (!id.isEmpty())
            m_template = templateById(id);
    }
    // applyPayload clears m_isLoading; formChanged rebuilds the inputs for the resolved template
    // and changed refreshes the rest.
    applyPayload(std::move(payload));
    emit formChanged();
    emit changed();
}

void AddItemModel::applyPayload(ItemPayload payload)
{
    m_tag = payload.tag;
    m_credentialType = payload.credentialType;
    // Every fixed key gets an entry, an empty string where the payload lacks it, so later m_fixed
    // lookups find all of them.
    for (const QString &key : ItemPayloadFormat::fixedKeys())
        m_fixed.insert(key, payload.field(key).value_or(QString()));
    // preset() may cache a template found through the category prefix in m_template.
    const QList<CustomFieldTemplate> presetFields = preset().fields;
    // m_generic is non-empty here only when the constructor seeded the password keys from an
    // initial password.
    if (m_generic.isEmpty()) {
        // The payload's fields as they are (however many), then the preset's fields it lacks.
        m_generic = std::move(payload.fields);
        for (const CustomFieldTemplate &field : presetFields) {
            if (!generic(field.key))
                m_generic.set(field.key, QString());
        }
    } else {
        // Preset fields take the payload's value, or an empty string when it has none.
        for (const CustomFieldTemplate &field : presetFields)
            setGeneric(field.key, payload.field(field.key).value_or(QString()));
        for (const auto &[key, value] : payload.fields) {
            // Payload fields outside the preset are added without overwriting a value already
            // held.
            if (!m_generic.contains(key))
                m_generic.set(key, value);
        }
    }
    m_passkey = std::move(payload.passkey);
    m_customFields = std::move(payload.customFields);
    m_passwordHistory = std::move(payload.passwordHistory);
    // Read as the save reads the current password, so that a save without an edit finds no change.
    m_originalPassword =
        ItemPayloadFormat::passwordOf(m_selectedCategoryType, m_fixed.value(QStringLiteral("password")), m_generic);
    m_isLoading = false;
}

// ---------------------------------------------------------------- form state

void AddItemModel::setSelectedColor(quint32 color)
{
    m_selectedColor = color;
    emit changed();
}

void AddItemModel::setObscurePassword(bool obscure)
{
    m_obscurePassword = obscure;
    emit changed();
}

std::optional<QString> AddItemModel::generic(const QString &key) const
{
    // An absent key gives nullopt, which callers tell apart from a key held with an empty value.
    return m_generic.value(key);
}

void AddItemModel::setGeneric(const QString &key, const QString &text)
{
    // No signal: typing into a field changes neither the form nor the state display.
    m_generic.set(key, text);
}

void AddItemModel::setFieldObscured(const QString &key, bool obscured)
{
    m_obscuredFields.insert(key, obscured);
    emit changed();
}

void AddItemModel::addCustomField()
{
    m_customFields.append(ItemCustomField{});
    emit formChanged();
}

void AddItemModel::removeCustomField(int index)
{
    // An index outside the list is ignored and nothing is emitted.
    if (index < 0 || index >= m_customFields.size())
        return;
    m_customFields.removeAt(index);
    emit formChanged();
}

void AddItemModel::setPasskey(std::optional<PasskeyCredential> passkey)
{
    m_passkey = std::move(passkey);
    emit formChanged();
}

std::optional<PasswordTemplate> AddItemModel::resolveTemplate()
{
    // Only a lookup through the category prefix is kept in m_template; a template found by the
    // title is returned but not held, so each call looks it up again.
    if (m_template)
        return m_template;
    if (m_selectedCategoryType.startsWith(kTemplatePrefix)) {
        m_template = templateById(m_selectedCategoryType.mid(kTemplatePrefix.size()));
        return m_template;
    }
    const QString id = titleAsTemplateId(m_title);
    if (id.isEmpty())
        return std::nullopt;
    return templateById(id);
}

CategoryPreset AddItemModel::preset()
{
    if (const auto found = resolveTemplate())
        return PasswordTemplateCategoryPreset::toCategoryPreset(*found, m_localizations);
    // Without a template the preset comes from the category id alone.
    return CategoryPresets::byId(m_selectedCategoryType);
}

QList<CustomFieldTemplate> AddItemModel::formFields()
{
    if (const auto found = resolveTemplate())
        return PasswordTemplateCategoryPreset::toCategoryPreset(*found, m_localizations).fields;
    // Unlike preset(), a legacy category without a template gets no extra fields, since its inputs
    // are the fixed ones.
    if (CategoryPresets::isLegacy(m_selectedCategoryType))
        return {};
    return CategoryPresets::byId(m_selectedCategoryType).fields;
}

bool AddItemModel::showsPasskeyCard() const
{
    // The card shows for credentials, for any template item, and for any item that already has a
    // passkey.
    return m_selectedCategoryType == QLatin1String("credential") ||
           m_selectedCategoryType.startsWith(kTemplatePrefix) || m_passkey.has_value();
}

void AddItemModel::switchCategory(const QString &categoryType)
{
    // An existing item's category cannot change; an empty or unchanged id does nothing.
    if (isExisting() || categoryType.isEmpty() || categoryType == m_selectedCategoryType)
        return;
    m_selectedCategoryType = categoryType;
    // Switching drops generic values and per-field obscure flags but keeps fixed values, custom
    // fields and the passkey.
    m_generic.clear();
    m_obscuredFields.clear();
    emit formChanged();
    emit changed();
}

bool AddItemModel::takeOneTimeLink(const QString &key, const QString &text)
{
    const QString trimmed = text.trimmed();
    // Any other text returns false and changes nothing, as does a link TotpConfig cannot parse.
    if (!trimmed.startsWith(QLatin1String("otpauth://")))
        return false;
    const auto config = TotpConfig::fromUri(trimmed);
    if (!config)
        return false;
    // The field receives only the secret, not the whole link.
    setGeneric(key, config->secret);
    // The issuer and account name fill the title and username only where these are still blank.
    if (m_title.trimmed().isEmpty() && !config->issuer.isEmpty())
        m_title = config->issuer;
    if (m_fixed.value(QStringLiteral("username")).trimmed().isEmpty() && !config->accountName.isEmpty())
        m_fixed.insert(QStringLiteral("username"), config->accountName);
    emit formChanged();
    emit changed();
    return true;
}

// ---------------------------------------------------------------- saving

QString AddItemModel::currentPassword() const
{
    return ItemPayloadFormat::passwordOf(m_selectedCategoryType, m_fixed.value(QStringLiteral("password")), m_generic)
        .trimmed();
}

std::optional<AddItemModel::Draft> AddItemModel::buildDraft()
{
    // A value made only of whitespace counts as blank.
    const auto blank = [this](const char *key) { return m_fixed.value(QLatin1String(key)).trimmed().isEmpty(); };
    const QString &type = m_selectedCategoryType;
    if (type == QLatin1String("credential")) {
        // A credential needs a username and either a password or a passkey; other categories have
        // no required fields here.
        if (blank("username") || (blank("password") && !m_passkey)) {
            emit notice(Notice::usernamePasswordRequired);
            return std::nullopt;
        }
    } else if (type == QLatin1String("creditCard")) {
        if (blank("cardHolder") || blank("cardNumber") || blank("expiryDate") || blank("cvv")) {
            emit notice(Notice::creditCardRequired);
            return std::nullopt;
        }
    } else if (type == QLatin1String("identity")) {
        if (blank("fullName") || blank("identityNumber") || blank("dateOfBirth")) {
            emit notice(Notice::identityRequired);
            return std::nullopt;
        }
    }
    Draft draft;
    draft.content.tag = m_tag;
    draft.content.credentialType = m_credentialType;
    draft.content.customFields = m_customFields;
    draft.content.passkey = m_passkey;
    // A legacy category stores every fixed key, even empty ones.
    if (CategoryPresets::isLegacy(type)) {
        for (const QString &key : ItemPayloadFormat::fixedKeys())
            draft.content.fields.set(key, m_fixed.value(key));
        // What the form shows beside the fixed inputs (the fields of a template found by the
        // title) is stored too: a value typed there must not be dropped.
        draft.presetFields = formFields();
        for (const CustomFieldTemplate &field : std::as_const(draft.presetFields)) {
            // A preset field whose key is also a fixed key keeps the fixed value.
            if (!draft.content.fields.value(field.key))
                draft.content.fields.set(field.key, generic(field.key).value_or(QString()));
        }
    } else {
        // A template found only through a new item's title is not held: its fields are further fields.
        draft.presetFields = m_template
                                 ? PasswordTemplateCategoryPreset::toCategoryPreset(*m_template, m_localizations).fields
                                 : CategoryPresets::byId(type).fields;
        // All generic values are stored, including fields the current preset does not list.
        draft.content.fields = m_generic;
    }
    return draft;
}

QCoro::Task<void> AddItemModel::save()
{
    if (!canSave())
        co_return;
    const QString title = m_title.trimmed();
    if (title.isEmpty()) {
        emit notice(Notice::titleRequired);
        co_return;
    }
    // Read before the draft is built, for comparison with the password loaded from the item.
    const QString password = currentPassword();
    auto draft = buildDraft();
    if (!draft)
        co_return;

    // The writer drops "_isHidden" and keeps the ten newest.
    draft->content.passwordHistory = m_passwordHistory;
    // Only an existing item whose non-empty password changed to another non-empty one gets an
    // entry: original "a1" edited to "b2" prepends {"password":"a1","changedAt":now}, newest
    // first.
    if (isExisting() && !m_originalPassword.isEmpty() && !password.isEmpty() && password != m_originalPassword) {
        json entry = json::object();
        entry["password"] = m_originalPassword.toStdString();
        entry["changedAt"] = m_clock.nowMs();
        draft->content.passwordHistory.prepend(std::move(entry));
    }

    QPointer<AddItemModel> self(this);
    m_isSaving = true;
    emit changed();
    bool saved = false;
    try {
        co_await persist(std::move(*draft), title);
        saved = true;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("AddItemScreen: save failed: ") + describe(error));
        // A write failure gets its own notice, distinct from any other save failure.
        if (self)
            emit notice(StorageFailure::isWriteFailure(error) ? Notice::writeFailed : Notice::saveFailed);
    }
    if (!self)
        co_return;
    // Cleared after success and failure alike; finished is emitted only after a successful write.
    m_isSaving = false;
    emit changed();
    if (saved)
        emit finished(true);
}

QCoro::Task<void> AddItemModel::persist(Draft draft, QString title)
{
    ItemPayloadMetadata metadata;
    metadata.title = title;
    metadata.categoryType = m_selectedCategoryType;
    metadata.updatedAt = m_clock.nowMs();
    // Without a selected colour the format's default colour is stored.
    metadata.color = qint64(m_selectedColor.value_or(ItemPayloadFormat::kDefaultColor));
    // A new item's createdAt equals its first updatedAt.
    metadata.createdAt = m_args.item ? m_args.item->createdAt : metadata.updatedAt;
    QString cipherText =
        co_await ItemPayloadCipher::seal(ItemPayloadFormat::write(draft.content, draft.presetFields, metadata));
    VaultItem item;
    // An existing item keeps its id; a new one gets a fresh UUID without braces.
    item.id = m_args.item ? m_args.item->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.title = title;
    item.categoryType = metadata.categoryType;
    item.encryptedPayload = std::move(cipherText);
    item.color = metadata.color;
    item.createdAt = metadata.createdAt;
    item.updatedAt = metadata.updatedAt;
    item.deleted = false;
    co_await m_database.insertVaultItem(std::move(item));
}

// ---------------------------------------------------------------- deleting

QCoro::Task<void> AddItemModel::deleteItem()
{
    // A second call while a delete is running, or for a new item, does nothing.
    if (!m_args.item || m_isDeleting)
        co_return;
    QPointer<AddItemModel> self(this);
    m_isDeleting = true;
    bool deleted = false;
    bool writeFailed = false;
    try {
        co_await m_database.deleteVaultItem(m_args.item->id);
        deleted = true;
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("AddItemScreen: delete failed: ") + describe(error));
        writeFailed = StorageFailure::isWriteFailure(error);
    }
    if (!self)
        co_return;
    m_isDeleting = false;
    // Success gives itemDeleted; a failure gives writeFailed for write failures and deleteFailed
    // otherwise.
    emit notice(deleted ? Notice::itemDeleted : writeFailed ? Notice::writeFailed : Notice::deleteFailed);
    if (deleted)
        emit finished(true);
}

// ---------------------------------------------------------------- passkeys

QCoro::Task<void> AddItemModel::createPasskey()
{
    // Stops at the first key that is held even when its value trims to empty, so a blank
    // "field_url" ends the search with an empty string.
    const auto firstHeld = [this](std::initializer_list<const char *> keys) -> std::optional<QString> {
        for (const char *key : keys) {
            if (const auto value = generic(QLatin1String(key)))
                return value->trimmed();
        }
        return std::nullopt;
    };
    const std::optional<PasswordTemplate> found = resolveTemplate();
    const QString title = m_title.trimmed();

    QString address = m_fixed.value(QStringLiteral("url")).trimmed();
    if (address.isEmpty())
        address = firstHeld({"field_url", "url", "website"}).value_or(QString());
    if (address.isEmpty() && found && !found->urls.isEmpty())
        address = found->urls.first();
    // Last resort is the title: "shop.example" is used as it is, while "My Bank!" becomes
    // "mybank.com".
    if (address.isEmpty()) {
        if (title.contains(QLatin1Char('.'))) {
            address = title;
        } else if (!title.isEmpty()) {
            QString plain = title.toLower();
            plain.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
            address = plain + QStringLiteral(".com");
        }
    }
    const QString rpId = PasskeyService::normalizeRpId(address);
    // An address that normalizes to nothing cannot name a relying party, so no passkey is made.
    if (rpId.isEmpty()) {
        emit notice(Notice::passkeyDomainRequired);
        co_return;
    }
    QString userName = m_fixed.value(QStringLiteral("username")).trimmed();
    if (userName.isEmpty())
        userName = firstHeld({"field_username", "field_email", "field_email_or_phone"}).value_or(title);
    if (userName.isEmpty())
        userName = QStringLiteral("user@") + rpId;
    const QString displayName = !title.isEmpty() ? title : (found ? found->name : rpId);

    PasskeyCredential created = PasskeyService::createPasskey(rpId, displayName, userName);
    m_passkey = std::move(created);
    // A blank url is filled from the relying party so that the item and its passkey name the same
    // site.
    if (m_fixed.value(QStringLiteral("url")).trimmed().isEmpty())
        m_fixed.insert(QStringLiteral("url"), QStringLiteral("https://") + rpId);
    emit formChanged();
    emit changed();
    emit notice(Notice::passkeyCreated);
}
