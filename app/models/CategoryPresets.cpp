/*
 * Builds the built-in category table once and answers look-ups on it. byId tries the table by
 * exact type first. For a "template_" type it then asks TemplateRepository for the template and
 * turns that template's category style and fields into a preset. Any other type gets a generic
 * fallback. byGroup filters the same table in its own order, and isLegacy checks a fixed set of
 * three types. The small helpers turn Latin-1 literals into the QString-based structs, so each
 * table row reads as one call.
 */
#include "models/CategoryPresets.h"

#include "models/TemplateCategoryStyle.h"
#include "models/TemplateConversions.h"
#include "models/TemplateRepository.h"

namespace {

// A text field unless a type is given. Key and label key are converted as Latin-1, so only ASCII
// literals keep their intended text here.
CustomFieldTemplate field(const char *key, const char *labelKey, FieldType type = FieldType::text)
{
    return CustomFieldTemplate{QString::fromLatin1(key), QString::fromLatin1(labelKey), type};
}

// The third argument is off by default; in the table only the passport and investmentFund icons
// set it.
MaterialGlyph icon(const char *name, char32_t codePoint, bool mirrorInRtl = false)
{
    return MaterialGlyph{QString::fromLatin1(name), codePoint, mirrorInRtl};
}

// The name key is "category_" followed by the type, so "bankAccount" gets "category_bankAccount".
// A preset given no fields has no form fields beyond the fixed ones.
CategoryPreset preset(const char *type, MaterialGlyph glyph, quint32 color, const char *group,
                      QList<CustomFieldTemplate> fields = {})
{
    return CategoryPreset{QString::fromLatin1(type),  QStringLiteral("category_") + QLatin1String(type),
                          std::move(glyph),           color,
                          QString::fromLatin1(group), std::move(fields)};
}

// Sixteen presets in picker order: seven "basic", three "finance" and six "network". byGroup and
// all() return them in exactly this order.
QList<CategoryPreset> buildTable()
{
    using enum FieldType;
    // Glyphs are this font's code points.
    return {
        preset("credential", icon("language", 0xe894), 0xFF2196F3, "basic"),
        preset("creditCard", icon("credit_card", 0xe870), 0xFF673AB7, "basic"),
        preset("identity", icon("badge", 0xea67), 0xFF009688, "basic"),
        preset("secureNote", icon("sticky_note_2", 0xf1fc), 0xFFFFC107, "basic",
               {field("note", "field_note", multiline)}),
        preset("driverLicense", icon("directions_car", 0xe531), 0xFFFF9800, "basic",
               {field("fullName", "field_fullName"), field("licenseNo", "field_licenseNo"),
                field("licenseClass", "field_licenseClass"), field("issueDate", "field_issueDate"),
                field("expiryDate", "field_expiryDate")}),
        preset("passport", icon("flight_takeoff", 0xe905, true), 0xFF3F51B5, "basic",
               {field("fullName", "field_fullName"), field("passportNo", "field_passportNo"),
                field("nationality", "field_nationality"), field("issueDate", "field_issueDate"),
                field("expiryDate", "field_expiryDate")}),
        preset("vehicle", icon("directions_car_filled", 0xeff7), 0xFF795548, "basic",
               {field("plate", "field_plate"), field("chassisNo", "field_chassisNo"),
                field("kaskoPolicyNo", "field_kaskoPolicyNo"), field("brandModel", "field_brandModel")}),
        preset("bankAccount", icon("account_balance", 0xe84f), 0xFF4CAF50, "finance",
               {field("bankName", "field_bankName"), field("iban", "field_iban"), field("accountNo", "field_accountNo"),
                field("branch", "field_branch"), field("accountPassword", "field_accountPassword", obscured)}),
        preset("cryptoWallet", icon("currency_bitcoin", 0xebc5), 0xFFFF5722, "finance",
               {field("walletName", "field_walletName"), field("walletAddress", "field_walletAddress"),
                field("privateKey", "field_privateKey", obscured), field("seedPhrase", "field_seedPhrase", obscured)}),
        preset("investmentFund", icon("trending_up", 0xe8e5, true), 0xFF8BC34A, "finance",
               {field("institution", "field_institution"), field("accountNo", "field_accountNo"),
                field("fundCode", "field_fundCode"), field("loginPassword", "field_loginPassword", obscured)}),
        preset("emailAccount", icon("email", 0xe0be), 0xFFFF5252, "network",
               {field("email", "field_emailAddress"), field("password", "field_password", obscured),
                field("recoveryEmail", "field_recoveryEmail")}),
        preset("database", icon("storage", 0xe1db), 0xFF00BCD4, "network",
               {field("host", "field_host"), field("port", "field_port", number), field("dbName", "field_dbName"),
                field("username", "field_username"), field("password", "field_password", obscured)}),
        preset("server", icon("dns", 0xe875), 0xFF607D8B, "network",
               {field("host", "field_serverAddress"), field("port", "field_port", number),
                field("username", "field_username"), field("password", "field_password", obscured),
                field("sshKey", "field_sshKey", obscured)}),
        preset("webHosting", icon("cloud", 0xe2bd), 0xFF03A9F4, "network",
               {field("provider", "field_provider"), field("domain", "field_domain"),
                field("controlPanelUrl", "field_controlPanelUrl"), field("username", "field_username"),
                field("password", "field_password", obscured)}),
        preset("softwareLicense", icon("vpn_key", 0xe0da), 0xFF9C27B0, "network",
               {field("softwareName", "field_softwareName"), field("licenseKey", "field_licenseKey", obscured),
                field("purchaseDate", "field_purchaseDate"), field("expiryDate", "field_expiryDate")}),
        preset("wifiPassword", icon("wifi", 0xe63e), 0xFFCDDC39, "network",
               {field("ssid", "field_ssid"), field("password", "field_password", obscured),
                field("security", "field_security")}),
    };
}

// Keeps the type it was asked for but takes the generic "category_other" name key, the lock glyph,
// grey, the "basic" group and no extra fields.
CategoryPreset fallback(const QString &categoryType)
{
    return CategoryPreset{categoryType, QStringLiteral("category_other"), icon("lock", 0xe897),
                          0xFF9E9E9E,   QStringLiteral("basic"),          {}};
}

} // namespace

const QList<CategoryPreset> &CategoryPresets::all()
{
    // A function-local static, built on the first call only. Every caller gets a reference to the
    // same list, which stays valid for the rest of the run.
    static const QList<CategoryPreset> table = buildTable();
    return table;
}

// Every branch returns a preset whose categoryType equals the argument. Types are compared
// case-sensitively, so "Credential" matches no row and, lacking the prefix, ends at the fallback.
CategoryPreset CategoryPresets::byId(const QString &categoryType)
{
    for (const CategoryPreset &entry : all()) {
        if (entry.categoryType == categoryType)
            return entry;
    }
    // For "template_abc" the id passed on is "abc", everything after the nine-character prefix. An
    // id the repository does not return also ends at the fallback.
    static const QString prefix = QStringLiteral("template_");
    if (categoryType.startsWith(prefix)) {
        if (const auto found = TemplateRepository::getTemplateByIdSync(categoryType.mid(prefix.size()))) {
            // Name key, icon and color come from the template's category style, the color also
            // depending on the template's own id. These presets are grouped under "templates",
            // which byGroup never yields because it searches only the table.
            CategoryPreset result;
            result.categoryType = categoryType;
            result.nameKey = TemplateCategoryStyle::nameKeyForTemplateCategory(found->categoryId);
            result.icon = TemplateCategoryStyle::iconForTemplateCategory(found->categoryId);
            result.color = TemplateCategoryStyle::brandColorForTemplate(found->id, found->categoryId);
            result.group = QStringLiteral("templates");
            // Each template field's labelKey serves as both the field key and the label key, and
            // its type together with isSecure picks the FieldType.
            for (const TemplateField &templateField : found->fields)
                result.fields.append(
                    {templateField.labelKey, templateField.labelKey,
                     TemplateFieldConversion::mapFieldType(templateField.type, templateField.isSecure)});
            return result;
        }
    }
    return fallback(categoryType);
}

// Only table presets are filtered, so neither template presets nor the fallback appear here, and
// an unknown group yields an empty list.
QList<CategoryPreset> CategoryPresets::byGroup(const QString &group)
{
    QList<CategoryPreset> result;
    for (const CategoryPreset &entry : all()) {
        if (entry.group == group)
            result.append(entry);
    }
    return result;
}

// Exactly the first three table types, compared case-sensitively; the item payload format treats
// the same three as fixed forms with their own content keys.
bool CategoryPresets::isLegacy(const QString &categoryType)
{
    return categoryType == QLatin1String("credential") || categoryType == QLatin1String("creditCard") ||
           categoryType == QLatin1String("identity");
}
