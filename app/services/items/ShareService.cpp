/*
 * Turns a vault item into plain text for the platform share sheet. shareVaultItem decrypts the
 * payload, parses it with the bounded parser and passes it to buildShareText. buildShareText
 * writes the title and category, then each remaining top-level field with a localised label, then
 * the custom fields. Any failure along the way is logged rather than thrown, and onComplete runs
 * in either case; onStart runs just before the sheet opens.
 */
#include "services/items/ShareService.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "core/JsonTextForm.h"
#include "core/JsonTreeBuilder.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LabelLookups.h"
#include "models/CategoryPresets.h"
#include "platform/ShareSheet.h"
#include "services/vault/CryptoService.h"

#include <QSet>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// Maps a payload key to its localised label through a table of member-function pointers. Keys
// starting with "field_" go to the field-label lookup, and any other key is shown as it is.
QString labelFor(const QString &key, const AppLocalizations &l10n)
{
    using Getter = QString (AppLocalizations::*)() const;
    struct Entry {
        const char *key;
        Getter getter;
    };
    // The table is searched in order, and the first matching key wins.
    static constexpr std::array<Entry, 13> kLabels{{
        {"username", &AppLocalizations::usernameEmail},
        {"password", &AppLocalizations::password},
        {"url", &AppLocalizations::websiteUrlApp},
        {"notes", &AppLocalizations::notes},
        {"cardNumber", &AppLocalizations::cardNumber},
        {"cardHolder", &AppLocalizations::cardholderName},
        {"expiryDate", &AppLocalizations::expiryMMYY},
        {"cvv", &AppLocalizations::cvv},
        {"identityNumber", &AppLocalizations::identityPassportNo},
        {"fullName", &AppLocalizations::fullName},
        {"birthDate", &AppLocalizations::dateOfBirth},
        {"issueDate", &AppLocalizations::dateOfIssue},
        {"category", &AppLocalizations::tag},
    }};
    for (const Entry &entry : kLabels) {
        if (key == QLatin1String(entry.key))
            return (l10n.*(entry.getter))();
    }
    if (key.startsWith(QLatin1String("field_")))
        return FieldLabelLookup::lookupFieldLabel(l10n, key);
    return key;
}

// Only the four preset tags are translated; any other tag is shown as typed.
QString tagText(const QString &tag, const AppLocalizations &l10n)
{
    if (tag == QLatin1String("General"))
        return l10n.general();
    if (tag == QLatin1String("Personal"))
        return l10n.personal();
    if (tag == QLatin1String("Work"))
        return l10n.work();
    if (tag == QLatin1String("Finance"))
        return l10n.finance();
    return tag;
}

} // namespace

ShareService::ShareService(ShareSheet &shareSheet) : m_shareSheet(shareSheet)
{
}

QString ShareService::buildShareText(const VaultItem &item, const nlohmann::ordered_json &payload,
                                     const AppLocalizations &l10n)
{
    // The field loop skips these keys. Title and category are written first, custom fields get
    // their own loop, and the other keys never appear in the text.
    static const QSet<QString> kSkipped{"customFields", "passwordHistory", "passkey",    "title",  "category_type",
                                        "color",        "created_at",      "updated_at", "deleted"};
    QString text;
    text += l10n.titleLabel() + QStringLiteral(": ") + item.title + QLatin1Char('\n');
    const QString categoryTitle =
        CategoryPresetTitleLookup::lookupCategoryPresetTitle(l10n, CategoryPresets::byId(item.categoryType).nameKey);
    text += l10n.category() + QStringLiteral(": ") + categoryTitle + QLatin1Char('\n');

    // Fields come in the tree's stored order; null values and values whose text is blank are
    // skipped.
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (kSkipped.contains(key) || it.value().is_null())
            continue;
        QString value = JsonTextForm::of(it.value());
        if (value.trimmed().isEmpty())
            continue;
        // The "category" field holds a tag, so "Work" is shown as its translation.
        if (key == QLatin1String("category"))
            value = tagText(value, l10n);
        text += labelFor(key, l10n) + QStringLiteral(": ") + value + QLatin1Char('\n');
    }

    const auto custom = payload.find("customFields");
    if (custom != payload.end() && custom->is_array()) {
        // Entries that are not objects, and fields with a missing or blank value, are skipped. A
        // missing or null label is written as "Field", which labelFor leaves unchanged.
        for (const auto &field : *custom) {
            if (!field.is_object())
                continue;
            const auto value = field.find("value");
            const QString valueText = value == field.end() ? QString() : JsonTextForm::of(*value);
            if (valueText.trimmed().isEmpty())
                continue;
            const auto label = field.find("label");
            const QString labelText =
                (label == field.end() || label->is_null()) ? QStringLiteral("Field") : JsonTextForm::of(*label);
            text += labelFor(labelText, l10n) + QStringLiteral(": ") + valueText + QLatin1Char('\n');
        }
    }
    // Trimming drops the final newline.
    return text.trimmed();
}

QCoro::Task<void> ShareService::shareVaultItem(VaultItem item, const AppLocalizations &localizations,
                                               std::function<void()> onComplete, std::function<void()> onStart,
                                               QRect anchor)
{
    // Every exception, such as a locked vault, a bad payload or a share-sheet failure, is kept
    // here, so the coroutine never throws and onComplete still runs.
    std::exception_ptr failure;
    try {
        QString plain = co_await CryptoService::decrypt(item.encryptedPayload);
        const std::string bytes = plain.toStdString();
        plain.fill(QChar(0));
        // Parsed without exceptions: the parser's messages quote the text, which is a secret.
        const auto payload = BoundedJson::parse(bytes);
        if (!payload || !payload->is_object())
            throw std::runtime_error("The item payload is not a JSON object");
        QString text = buildShareText(item, *payload, localizations);
        // onStart fires only after decryption and parsing succeed, just before the sheet opens;
        // after a failure it never runs.
        if (onStart)
            onStart();
        co_await m_shareSheet.shareText(text, item.title, anchor);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is logged, not rethrown: the caller learns that the share has ended only through
    // onComplete.
    if (failure)
        DebugLog::write(QStringLiteral("ShareService error: ") + describe(failure));
    if (onComplete)
        onComplete();
}
