#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

// A field of a stored map holding a value of the wrong kind.
class VaultItemTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    // Throws VaultItemTypeError on a missing id or a value of the wrong kind; never converts.
    static VaultItem fromMap(const nlohmann::ordered_json &map);

    bool operator==(const VaultItem &) const = default;
};
