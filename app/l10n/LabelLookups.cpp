/*
 * Turns the stored label keys of presets, templates, categories and groups into catalogue text.
 * Each kind of key has its own table, which maps a key string to a pointer to the AppLocalizations
 * member of that message and is built once, on first use. lookUp is the one path from every public
 * function to the catalogue: a hit calls that member on the given catalogue, and a miss returns
 * the key itself. Because of this, the tables say which strings count as keys, and a key left out
 * of a table is shown raw.
 */
#include "l10n/LabelLookups.h"

#include "l10n/AppLocalizations.h"

#include <QHash>

namespace {

using Getter = QString (AppLocalizations::*)() const;

// One table row: the key as a Latin-1 literal and the member that returns its message. The table
// holds only the member, not its text, so the same rows serve every catalogue passed in.
struct Entry {
    const char *key;
    Getter getter;
};

// Tables of member pointers: a look-up calls only the one getter its key selects.
template <std::size_t N> QHash<QString, Getter> indexed(const Entry (&entries)[N])
{
    // Builds the hash that lookUp searches from a fixed array of rows. When two rows share a key,
    // the later row wins, because QHash::insert replaces the value.
    QHash<QString, Getter> map;
    // N is the row count of the array, known at compile time, so the hash is sized once before the
    // inserts.
    map.reserve(qsizetype(N));
    for (const Entry &entry : entries)
        map.insert(QString::fromLatin1(entry.key), entry.getter);
    return map;
}

// Keys are matched exactly and with case, so the mixed spellings below must stay as they are:
// "field_fullName" finds its message, but "field_fullname" falls through unchanged. "field_note"
// and "field_notes" are two separate keys.
const QHash<QString, Getter> &fieldLabels()
{
    static const Entry entries[] = {
        {"field_email", &AppLocalizations::field_email},
        {"field_password", &AppLocalizations::field_password},
        {"field_username", &AppLocalizations::field_username},
        {"field_recovery_email", &AppLocalizations::field_recovery_email},
        {"field_recovery_key", &AppLocalizations::field_recovery_key},
        {"field_apple_id", &AppLocalizations::field_apple_id},
        {"field_email_or_phone", &AppLocalizations::field_email_or_phone},
        {"field_pin", &AppLocalizations::field_pin},
        {"field_personal_access_token", &AppLocalizations::field_personal_access_token},
        {"field_account_id", &AppLocalizations::field_account_id},
        {"field_iam_user", &AppLocalizations::field_iam_user},
        {"field_workspace_url", &AppLocalizations::field_workspace_url},
        {"field_recovery_code", &AppLocalizations::field_recovery_code},
        {"field_backup_codes", &AppLocalizations::field_backup_codes},
        {"field_phone", &AppLocalizations::field_phone},
        {"field_email_or_username", &AppLocalizations::field_email_or_username},
        {"field_store_url", &AppLocalizations::field_store_url},
        {"field_secret_key", &AppLocalizations::field_secret_key},
        {"field_recovery_phrase", &AppLocalizations::field_recovery_phrase},
        {"field_api_key", &AppLocalizations::field_api_key},
        {"field_host_key", &AppLocalizations::field_host_key},
        {"field_security_token", &AppLocalizations::field_security_token},
        {"field_url", &AppLocalizations::field_url},
        {"field_access_key_id", &AppLocalizations::field_access_key_id},
        {"field_secret_access_key", &AppLocalizations::field_secret_access_key},
        {"field_project_id", &AppLocalizations::field_project_id},
        {"field_tenant_id", &AppLocalizations::field_tenant_id},
        {"field_connection_string", &AppLocalizations::field_connection_string},
        {"field_anon_key", &AppLocalizations::field_anon_key},
        {"field_email_or_member_num", &AppLocalizations::field_email_or_member_num},
        {"field_cashtag", &AppLocalizations::field_cashtag},
        {"field_trading_password", &AppLocalizations::field_trading_password},
        {"field_customer_pin", &AppLocalizations::field_customer_pin},
        {"field_support_pin", &AppLocalizations::field_support_pin},
        {"field_parental_pin", &AppLocalizations::field_parental_pin},
        {"field_card_cvc", &AppLocalizations::field_card_cvc},
        {"field_api_token", &AppLocalizations::field_api_token},
        {"field_database_name", &AppLocalizations::field_database_name},
        {"field_phone_or_email", &AppLocalizations::field_phone_or_email},
        {"field_username_or_email", &AppLocalizations::field_username_or_email},
        {"field_totp_seed", &AppLocalizations::field_totp_seed},
        {"field_notes", &AppLocalizations::field_notes},
        {"field_login_identifier", &AppLocalizations::field_login_identifier},
        {"field_network", &AppLocalizations::field_network},
        {"field_cardholder_name", &AppLocalizations::field_cardholder_name},
        {"field_card_number", &AppLocalizations::field_card_number},
        {"field_cvv", &AppLocalizations::field_cvv},
        {"field_id_number", &AppLocalizations::field_id_number},
        {"field_date_of_birth", &AppLocalizations::field_date_of_birth},
        {"field_note", &AppLocalizations::field_note},
        {"field_fullName", &AppLocalizations::field_fullName},
        {"field_licenseNo", &AppLocalizations::field_licenseNo},
        {"field_licenseClass", &AppLocalizations::field_licenseClass},
        {"field_issueDate", &AppLocalizations::field_issueDate},
        {"field_expiryDate", &AppLocalizations::field_expiryDate},
        {"field_passportNo", &AppLocalizations::field_passportNo},
        {"field_nationality", &AppLocalizations::field_nationality},
        {"field_plate", &AppLocalizations::field_plate},
        {"field_chassisNo", &AppLocalizations::field_chassisNo},
        {"field_kaskoPolicyNo", &AppLocalizations::field_kaskoPolicyNo},
        {"field_brandModel", &AppLocalizations::field_brandModel},
        {"field_bankName", &AppLocalizations::field_bankName},
        {"field_iban", &AppLocalizations::field_iban},
        {"field_accountNo", &AppLocalizations::field_accountNo},
        {"field_branch", &AppLocalizations::field_branch},
        {"field_accountPassword", &AppLocalizations::field_accountPassword},
        {"field_walletName", &AppLocalizations::field_walletName},
        {"field_walletAddress", &AppLocalizations::field_walletAddress},
        {"field_privateKey", &AppLocalizations::field_privateKey},
        {"field_seedPhrase", &AppLocalizations::field_seedPhrase},
        {"field_institution", &AppLocalizations::field_institution},
        {"field_fundCode", &AppLocalizations::field_fundCode},
        {"field_loginPassword", &AppLocalizations::field_loginPassword},
        {"field_emailAddress", &AppLocalizations::field_emailAddress},
        {"field_recoveryEmail", &AppLocalizations::field_recoveryEmail},
        {"field_host", &AppLocalizations::field_host},
        {"field_port", &AppLocalizations::field_port},
        {"field_dbName", &AppLocalizations::field_dbName},
        {"field_serverAddress", &AppLocalizations::field_serverAddress},
        {"field_sshKey", &AppLocalizations::field_sshKey},
        {"field_provider", &AppLocalizations::field_provider},
        {"field_domain", &AppLocalizations::field_domain},
        {"field_controlPanelUrl", &AppLocalizations::field_controlPanelUrl},
        {"field_softwareName", &AppLocalizations::field_softwareName},
        {"field_licenseKey", &AppLocalizations::field_licenseKey},
        {"field_purchaseDate", &AppLocalizations::field_purchaseDate},
        {"field_ssid", &AppLocalizations::field_ssid},
        {"field_security", &AppLocalizations::field_security},
    };
    // A function-local static is initialised once, on the first call, and C++ makes that first
    // initialisation safe when threads race to it. Later calls return the same hash.
    static const QHash<QString, Getter> map = indexed(entries);
    return map;
}

// The template category rows sit at namespace scope because two tables use them: categoryLabels
// holds only these rows, and presetTitles adds them to its own. A category added here therefore
// shows up in both.
const Entry kTemplateCategoryTitles[] = {
    {"category_social", &AppLocalizations::category_social},
    {"category_ecommerce", &AppLocalizations::category_ecommerce},
    {"category_finance", &AppLocalizations::category_finance},
    {"category_productivity", &AppLocalizations::category_productivity},
    {"category_development", &AppLocalizations::category_development},
    {"category_gaming", &AppLocalizations::category_gaming},
    {"category_entertainment", &AppLocalizations::category_entertainment},
    {"category_travel", &AppLocalizations::category_travel},
    {"category_education", &AppLocalizations::category_education},
    {"category_network", &AppLocalizations::category_network},
    {"category_other", &AppLocalizations::category_other},
};

// Preset titles accept both the preset kinds, such as "category_passport", and the template
// categories, such as "category_social".
const QHash<QString, Getter> &presetTitles()
{
    static const Entry presets[] = {
        {"category_credential", &AppLocalizations::category_credential},
        {"category_creditCard", &AppLocalizations::category_creditCard},
        {"category_identity", &AppLocalizations::category_identity},
        {"category_secureNote", &AppLocalizations::category_secureNote},
        {"category_driverLicense", &AppLocalizations::category_driverLicense},
        {"category_passport", &AppLocalizations::category_passport},
        {"category_vehicle", &AppLocalizations::category_vehicle},
        {"category_bankAccount", &AppLocalizations::category_bankAccount},
        {"category_cryptoWallet", &AppLocalizations::category_cryptoWallet},
        {"category_investmentFund", &AppLocalizations::category_investmentFund},
        {"category_emailAccount", &AppLocalizations::category_emailAccount},
        {"category_database", &AppLocalizations::category_database},
        {"category_server", &AppLocalizations::category_server},
        {"category_webHosting", &AppLocalizations::category_webHosting},
        {"category_softwareLicense", &AppLocalizations::category_softwareLicense},
        {"category_wifiPassword", &AppLocalizations::category_wifiPassword},
    };
    static const QHash<QString, Getter> map = [] {
        // The preset rows are indexed first, and the template rows are then merged into the same
        // hash.
        QHash<QString, Getter> all = indexed(presets);
        // QHash::insert with another hash copies in all of its entries. On a shared key the
        // template row would replace the preset row.
        all.insert(indexed(kTemplateCategoryTitles));
        return all;
    }();
    return map;
}

// Only the eleven template categories. A preset key such as "category_passport" is not in this
// table, so lookupCategoryLabel returns it unchanged.
const QHash<QString, Getter> &categoryLabels()
{
    static const QHash<QString, Getter> map = indexed(kTemplateCategoryTitles);
    return map;
}

// The stored group names are short words, not message keys. "basic", "finance" and "network" go to
// the group_ messages of those names, while "templates" goes to templatesTitle.
const QHash<QString, Getter> &groupLabels()
{
    static const Entry entries[] = {
        {"basic", &AppLocalizations::group_basic},
        {"finance", &AppLocalizations::group_finance},
        {"network", &AppLocalizations::group_network},
        {"templates", &AppLocalizations::templatesTitle},
    };
    static const QHash<QString, Getter> map = indexed(entries);
    return map;
}

// For example, "field_pin" finds &AppLocalizations::field_pin, which is then called on this
// catalogue. A template name such as "Work VPN" is not in the table and comes back exactly as
// given. An empty key also misses and returns empty.
QString lookUp(const QHash<QString, Getter> &table, const AppLocalizations &localizations, const QString &key)
{
    const auto it = table.constFind(key);
    // The .* operator calls the stored member on the given catalogue, so the result follows
    // whichever language that catalogue belongs to.
    return it == table.constEnd() ? key : (localizations.*(it.value()))();
}

} // namespace

namespace FieldLabelLookup {
QString lookupFieldLabel(const AppLocalizations &localizations, const QString &key)
{
    // Only keys in the field table are translated. Any other text, including an already translated
    // label, passes through unchanged.
    return lookUp(fieldLabels(), localizations, key);
}
bool isFieldLabelKey(const QString &key)
{
    // Checks only whether the key is in the field table and calls no catalogue member. This lets a
    // caller tell a stored key from free text that the user typed.
    return fieldLabels().contains(key);
}
} // namespace FieldLabelLookup

namespace CategoryPresetTitleLookup {
QString lookupCategoryPresetTitle(const AppLocalizations &localizations, const QString &key)
{
    // Searches the merged preset and template category table, so this function resolves more keys
    // than lookupCategoryLabel.
    return lookUp(presetTitles(), localizations, key);
}
} // namespace CategoryPresetTitleLookup

namespace CategoryLabelLookup {
QString lookupCategoryLabel(const AppLocalizations &localizations, const QString &nameKey)
{
    // Searches only the template category table.
    return lookUp(categoryLabels(), localizations, nameKey);
}
} // namespace CategoryLabelLookup

namespace GroupLabelLookup {
QString lookupGroupLabel(const AppLocalizations &localizations, const QString &group)
{
    // Searches the group table, where "templates" resolves to the templates title and any other
    // group name comes back unchanged.
    return lookUp(groupLabels(), localizations, group);
}
} // namespace GroupLabelLookup
