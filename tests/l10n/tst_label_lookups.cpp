/*
 * Checks that the label lookups turn each known key into text from the chosen catalogue and hand
 * any other string back unchanged. A data-driven test runs the same checks in four languages. It
 * covers a hand-kept list of field keys, the preset title keys gathered from
 * CategoryPresets::all(), and a list of template category keys. Further tests pin exact English
 * and Turkish results for group and preset titles. The last test converts a PasswordTemplate into
 * a CategoryPreset and compares each key, colour and field it yields.
 */
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "models/CategoryPresets.h"
#include "models/TemplateConversions.h"

#include <QSet>
#include <QTest>

// Each slot fetches its own catalogue from lookupAppLocalizations and keeps no state between
// slots, so the slots may run in any order.
class LabelLookupsTest : public QObject {
    Q_OBJECT

private slots:
    // Supplies one row for each language code the lookup checks run in.
    void everyKeyOfEveryTableResolves_data();
    void everyKeyOfEveryTableResolves();
    void otherTextsPassThrough();
    void groupsAndLanguages();
    void templateToPreset();
};

namespace {
// Field label keys that must resolve in every tested language. The test pins the count at 88, so
// adding or dropping an entry here means changing that number too. Keys mix snake_case and
// camelCase endings and are matched exactly as written.
const QStringList kFieldKeys{"field_email",
                             "field_password",
                             "field_username",
                             "field_recovery_email",
                             "field_recovery_key",
                             "field_apple_id",
                             "field_email_or_phone",
                             "field_pin",
                             "field_personal_access_token",
                             "field_account_id",
                             "field_iam_user",
                             "field_workspace_url",
                             "field_recovery_code",
                             "field_backup_codes",
                             "field_phone",
                             "field_email_or_username",
                             "field_store_url",
                             "field_secret_key",
                             "field_recovery_phrase",
                             "field_api_key",
                             "field_host_key",
                             "field_security_token",
                             "field_url",
                             "field_access_key_id",
                             "field_secret_access_key",
                             "field_project_id",
                             "field_tenant_id",
                             "field_connection_string",
                             "field_anon_key",
                             "field_email_or_member_num",
                             "field_cashtag",
                             "field_trading_password",
                             "field_customer_pin",
                             "field_support_pin",
                             "field_parental_pin",
                             "field_card_cvc",
                             "field_api_token",
                             "field_database_name",
                             "field_phone_or_email",
                             "field_username_or_email",
                             "field_totp_seed",
                             "field_notes",
                             "field_login_identifier",
                             "field_network",
                             "field_cardholder_name",
                             "field_card_number",
                             "field_cvv",
                             "field_id_number",
                             "field_date_of_birth",
                             "field_note",
                             "field_fullName",
                             "field_licenseNo",
                             "field_licenseClass",
                             "field_issueDate",
                             "field_expiryDate",
                             "field_passportNo",
                             "field_nationality",
                             "field_plate",
                             "field_chassisNo",
                             "field_kaskoPolicyNo",
                             "field_brandModel",
                             "field_bankName",
                             "field_iban",
                             "field_accountNo",
                             "field_branch",
                             "field_accountPassword",
                             "field_walletName",
                             "field_walletAddress",
                             "field_privateKey",
                             "field_seedPhrase",
                             "field_institution",
                             "field_fundCode",
                             "field_loginPassword",
                             "field_emailAddress",
                             "field_recoveryEmail",
                             "field_host",
                             "field_port",
                             "field_dbName",
                             "field_serverAddress",
                             "field_sshKey",
                             "field_provider",
                             "field_domain",
                             "field_controlPanelUrl",
                             "field_softwareName",
                             "field_licenseKey",
                             "field_purchaseDate",
                             "field_ssid",
                             "field_security"};

// Collects the nameKey of every preset in CategoryPresets::all(), in that order, so the title
// check also covers presets added later without editing this file.
QStringList presetTitleKeys()
{
    QStringList keys;
    for (const CategoryPreset &preset : CategoryPresets::all())
        keys.append(preset.nameKey);
    return keys;
}

// Category keys used by template entries; each must resolve both as a preset title and as a
// category label, and the two results must be equal.
const QStringList kTemplateCategoryKeys{"category_social",        "category_ecommerce",   "category_finance",
                                        "category_productivity",  "category_development", "category_gaming",
                                        "category_entertainment", "category_travel",      "category_education",
                                        "category_network",       "category_other"};
} // namespace

void LabelLookupsTest::everyKeyOfEveryTableResolves_data()
{
    QTest::addColumn<QString>("language");
    // Row names are the language codes themselves, so a failing row names its language.
    for (const char *code : {"en", "tr", "ja", "ar"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void LabelLookupsTest::everyKeyOfEveryTableResolves()
{
    QFETCH(QString, language);
    // The catalogue is chosen from the language alone and is dereferenced below, so each of the
    // four codes must give a catalogue.
    const auto l10n = lookupAppLocalizations(QLocale(language));
    // Guards the key list against silent edits: an entry dropped or added changes the size and
    // fails here before any lookup runs.
    QCOMPARE(kFieldKeys.size(), 88);
    for (const QString &key : kFieldKeys) {
        const QString text = FieldLabelLookup::lookupFieldLabel(*l10n, key);
        // A key counts as resolved only when the text is non-empty and differs from the key,
        // because the lookup returns unknown keys as given; the failing key is printed.
        QVERIFY2(!text.isEmpty() && text != key, qPrintable(key));
    }
    // Each preset's fields have label keys of the field table.
    for (const CategoryPreset &preset : CategoryPresets::all()) {
        // isFieldLabelKey ties the presets' field definitions to the field table, so a preset
        // cannot name a label that the lookup would pass through untranslated.
        for (const CustomFieldTemplate &field : preset.fields)
            QVERIFY2(FieldLabelLookup::isFieldLabelKey(field.labelKey), qPrintable(field.labelKey));
    }
    // Preset titles and template category keys go through the same title lookup; a result equal to
    // the key means no entry was found.
    for (const QString &key : presetTitleKeys() + kTemplateCategoryKeys)
        QVERIFY2(CategoryPresetTitleLookup::lookupCategoryPresetTitle(*l10n, key) != key, qPrintable(key));
    for (const QString &key : kTemplateCategoryKeys) {
        // For template categories, the category label lookup and the preset title lookup must give
        // the same text, so both tables have to stay in step.
        QCOMPARE(CategoryLabelLookup::lookupCategoryLabel(*l10n, key),
                 CategoryPresetTitleLookup::lookupCategoryPresetTitle(*l10n, key));
    }
}

void LabelLookupsTest::otherTextsPassThrough()
{
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    // A known key yields exactly what the catalogue's own getter returns.
    QCOMPARE(en->field_email(), FieldLabelLookup::lookupFieldLabel(*en, QStringLiteral("field_email")));
    // Unknown keys, a key differing only in letter case, and text that is already a label all come
    // back unchanged, so a user's own label is shown as typed.
    QCOMPARE(FieldLabelLookup::lookupFieldLabel(*en, QStringLiteral("field_unknown")), QStringLiteral("field_unknown"));
    QCOMPARE(FieldLabelLookup::lookupFieldLabel(*en, QStringLiteral("Field_email")), QStringLiteral("Field_email"));
    QCOMPARE(FieldLabelLookup::lookupFieldLabel(*en, QStringLiteral("E-posta")), QStringLiteral("E-posta"));
    // A brand name used as a preset title has no table entry and is returned as is.
    QCOMPARE(CategoryPresetTitleLookup::lookupCategoryPresetTitle(*en, QStringLiteral("GitHub")),
             QStringLiteral("GitHub"));
    // A preset title is not a template category label.
    QCOMPARE(CategoryLabelLookup::lookupCategoryLabel(*en, QStringLiteral("category_passport")),
             QStringLiteral("category_passport"));
    // other is not among the group keys the lookup knows, so it passes through unchanged.
    QCOMPARE(GroupLabelLookup::lookupGroupLabel(*en, QStringLiteral("other")), QStringLiteral("other"));
}

void LabelLookupsTest::groupsAndLanguages()
{
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    const auto tr = lookupAppLocalizations(QLocale(QStringLiteral("tr")));
    // The templates group maps to templatesTitle rather than to a group_ getter like the other
    // group keys below.
    QCOMPARE(GroupLabelLookup::lookupGroupLabel(*en, QStringLiteral("templates")), en->templatesTitle());
    QCOMPARE(GroupLabelLookup::lookupGroupLabel(*en, QStringLiteral("basic")), en->group_basic());
    QCOMPARE(GroupLabelLookup::lookupGroupLabel(*en, QStringLiteral("finance")), en->group_finance());
    // Using the Turkish catalogue shows that lookups read from the catalogue passed in, not from a
    // fixed language.
    QCOMPARE(GroupLabelLookup::lookupGroupLabel(*tr, QStringLiteral("network")), tr->group_network());
    QCOMPARE(CategoryPresetTitleLookup::lookupCategoryPresetTitle(*tr, QStringLiteral("category_passport")),
             tr->category_passport());
}

void LabelLookupsTest::templateToPreset()
{
    const auto en = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    PasswordTemplate entry;
    entry.id = QStringLiteral("steam");
    entry.categoryId = QStringLiteral("gaming");
    entry.name = QStringLiteral("Steam");
    // Each field is given as label key, type name and two flags. The expected list below shows
    // password and multiline kept as obscured and multiline, text and url both becoming text, and
    // field_pin's number type becoming obscured because its first flag is set.
    entry.fields = {{"field_username", "text", false, true},
                    {"field_password", "password", false, false},
                    {"field_notes", "multiline", false, false},
                    {"field_pin", "number", true, false},
                    {"custom_label", "url", false, false}};
    // The conversion takes the catalogue, so field labels are translated when the preset is built.
    const CategoryPreset preset = PasswordTemplateCategoryPreset::toCategoryPreset(entry, *en);
    // categoryType is the template id with template_ in front: steam gives template_steam.
    QCOMPARE(preset.categoryType, QStringLiteral("template_steam"));
    // nameKey holds the display name itself, which the title lookup then returns unchanged, as it
    // does for GitHub above.
    QCOMPARE(preset.nameKey, QStringLiteral("Steam"));
    QCOMPARE(preset.icon.name, QStringLiteral("lock_outline"));
    QCOMPARE(preset.color, 0xFFFF5722u); // no brand colour: the gaming colour
    QCOMPARE(preset.group, QStringLiteral("templates"));
    // custom_label is not a field key, so its label stays the raw key, following the pass-through
    // rule.
    const QList<CustomFieldTemplate> expected{
        {"field_username", en->field_username(), FieldType::text},
        {"field_password", en->field_password(), FieldType::obscured},
        {"field_notes", en->field_notes(), FieldType::multiline},
        {"field_pin", en->field_pin(), FieldType::obscured},
        {"custom_label", "custom_label", FieldType::text},
    };
    QCOMPARE(preset.fields, expected);
    // A colour set on the entry replaces the category colour, and the six-digit form gains full
    // alpha: #00FF00 becomes 0xFF00FF00.
    entry.color = QStringLiteral("#00FF00");
    QCOMPARE(PasswordTemplateCategoryPreset::toCategoryPreset(entry, *en).color, 0xFF00FF00u);
}

QTEST_GUILESS_MAIN(LabelLookupsTest)
#include "tst_label_lookups.moc"
