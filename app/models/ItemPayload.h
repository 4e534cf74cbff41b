#pragma once

#include "core/JsonEventParser.h"
#include "models/CustomFieldTemplate.h"
#include "models/ItemFieldList.h"
#include "models/PasskeyCredential.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

// One custom field of an item: any item may carry these beside its category's fields.
struct ItemCustomField {
    QString label;
    QString value;
    bool isObscured = false;

    bool operator==(const ItemCustomField &) const = default;
};

// The metadata an item payload repeats, so that only the item id is stored in clear.
struct ItemPayloadMetadata {
    QString title;
    QString categoryType = QStringLiteral("credential");
    qint64 color = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    bool deleted = false;
};

// The content of an item payload as the item editor edits it. Read from a payload, `fields`
// holds every key but the five reserved ones ("category", "customFields", "passwordHistory",
// "passkey", "credentialType") in the payload's order, each value in its text form. For a
// write it holds the values of the form's inputs by payload key.
struct ItemPayload {
    QString tag = QStringLiteral("General");
    QString credentialType = QStringLiteral("website");
    ItemFieldList fields;
    QList<ItemCustomField> customFields;
    std::optional<PasskeyCredential> passkey;
    // Object elements as stored, newest first.
    QList<nlohmann::ordered_json> passwordHistory;

    // The value stored under key, or none.
    std::optional<QString> field(const QString &key) const;
    // Sets key's value, appending the key when it is new.
    void setField(const QString &key, const QString &value);
};

// The one reader and writer of item payloads: the JSON object that is encrypted as a whole into
// an item's encryptedPayload. Readers look keys up by name; the writer puts the category content
// first, then "customFields", "passkey", "passwordHistory" and the six metadata keys.
namespace ItemPayloadFormat {

constexpr quint32 kDefaultColor = 0xFF4D95F3;
constexpr int kMaxHistory = 10;
// Deeper documents are refused before they are built: trees are copied and freed recursively.
constexpr int kMaxDepth = int(BoundedJson::kMaxDepth);

// The keys that hold an item's password, in the order they are consulted.
const QStringList &passwordKeys();
// The content keys of the three types with forms of their own (login, payment card, identity),
// in the order the forms and the payload list them.
const QStringList &fixedKeys();
// A field holding a one-time-password seed: "field_totp_seed", or "totp" in any letter case.
bool isOneTimeSeedKey(const QString &key);

// Decodes payload text (with BoundedJson, in time linear in its size). The empty text is the
// empty object. Text that is not JSON, nests deeper than kMaxDepth or is not an object gives
// none; the parser's message (which quotes the text) is never kept.
std::optional<nlohmann::ordered_json> parseObject(QByteArrayView utf8);
std::optional<nlohmann::ordered_json> parseObjectText(const QString &text);

// The editor's reading: defaults for missing keys, every field value in its text form,
// "customFields" and "passwordHistory" only when arrays and only their object elements,
// "passkey" only when an object. Throws PasskeyFormatError on a passkey object that does not
// read; nowMs stands for its missing creation time.
ItemPayload read(const nlohmann::ordered_json &payload, qint64 nowMs);
// The same reading of a tree that is no longer wanted: its values are moved into the result
// rather than copied, and what is left of the tree is unspecified (it may only be destroyed or
// assigned).
ItemPayload read(nlohmann::ordered_json &&payload, qint64 nowMs);
// The same reading straight from payload text (UTF-8, checked by the reader), member by member:
// no tree of the payload is built, so a payload of any width costs about its fields. None when
// the text is not JSON, nests deeper than kMaxDepth or is not an object; the empty text is the
// empty object.
std::optional<ItemPayload> read(QByteArrayView utf8, qint64 nowMs);

// The tag as lists and filters see it: "category" trimmed; "General" when absent or null.
QString tagOf(const nlohmann::ordered_json &payload);
bool hasPasskey(const nlohmann::ordered_json &payload);
// The password the history compares, read alike from a loaded payload and from the form: for a
// login its own password (loginPassword) when that is not blank; otherwise, and for every other
// category, the first of passwordKeys() that `fields` holds (that field decides, even when
// empty); else the empty text.
QString passwordOf(const QString &categoryType, const QString &loginPassword, const ItemFieldList &fields);

// The payload the editor stores. For "credential", "creditCard" and "identity" the content is
// their fixed keys, then one entry per field of presetFields (the fields of a template the form
// shows beside the fixed ones, so that nothing shown is dropped); for any other type
// "category", then one entry per preset field, then every further field. Texts are trimmed;
// blank custom fields are dropped; history elements lose "_isHidden" and are cut to kMaxHistory.
nlohmann::ordered_json write(const ItemPayload &payload, const QList<CustomFieldTemplate> &presetFields,
                             const ItemPayloadMetadata &metadata);
// Compact UTF-8 text of a payload.
std::string dump(const nlohmann::ordered_json &payload);

} // namespace ItemPayloadFormat
