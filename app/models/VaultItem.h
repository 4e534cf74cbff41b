#pragma once

#include <QString>
#include <iterator>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stdexcept>
#include <string_view>

// A field of a stored map holding a value of the wrong kind.
class VaultItemTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One field of an item map as it was read, before its kind is checked.
struct VaultItemValue {
    enum Kind { Absent, Null, Text, Integer, Other };
    Kind kind = Absent;
    QString text;
    qint64 integer = 0;

    // A text of JSON, so UTF-8 the parser has checked; a leading U+FEFF stays part of it.
    static QString textFromUtf8(std::string_view utf8);
};

// The fields an item map may hold, by name; other keys are not kept.
struct VaultItemFields {
    VaultItemValue id;
    VaultItemValue title;
    VaultItemValue categoryType;
    VaultItemValue encryptedPayload;
    VaultItemValue color;
    VaultItemValue createdAt;
    VaultItemValue updatedAt;
    VaultItemValue deleted;

    // The field stored under this key, or nullptr for a key items do not have.
    VaultItemValue *field(std::string_view key);
};

// One vault entry in memory: identity, the metadata that lists and merges need, and the
// payload in encrypted form. A value: a change makes a new item.
struct VaultItem {
    QString id;
    QString title;
    QString categoryType = QStringLiteral("credential");
    QString encryptedPayload;
    qint64 color = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    bool deleted = false;

    // Keys in this order: id, title, category_type, encrypted_payload, color, created_at,
    // updated_at, deleted (1 or 0).
    nlohmann::ordered_json toMap() const;
    // The keys fromMap reads; a reader may pass over any other member unread.
    static constexpr std::string_view kMapKeys[] = {"id",    "title",      "category_type", "encrypted_payload",
                                                    "color", "created_at", "updated_at",    "deleted"};
    // Throws VaultItemTypeError on a missing id or a value of the wrong kind; never converts.
    static VaultItem fromMap(const nlohmann::ordered_json &map);
    // The same rules over the values of a map's members already picked out, in the order of
    // kMapKeys (nullptr for a member the map does not have), for readers that stream a document.
    static VaultItem fromMembers(std::span<const nlohmann::ordered_json *const, std::size(kMapKeys)> members);
    // The same rules over fields already read, for readers that stream a document.
    static VaultItem fromFields(VaultItemFields &&fields);

    bool operator==(const VaultItem &) const = default;
};
