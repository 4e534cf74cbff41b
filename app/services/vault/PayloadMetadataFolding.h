#pragma once

#include "core/crypto/SecureBytes.h"
#include "models/VaultItem.h"

#include <QString>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

// Keeps an item's payload the one source of its metadata: writes the item's title, category,
// colour, times and deleted mark into its payload before the store keeps it.
class PayloadMetadataFolding {
public:
    // The payload members foldInto writes: all a reader needs of a payload to tell whether it
    // holds its item's metadata already.
    inline static const std::initializer_list<std::string_view> kFoldedKeys = {
        "title", "category_type", "color", "created_at", "updated_at", "deleted"};

    // Writes the item's metadata into its clear payload object; true when anything changed.
    static bool foldInto(const VaultItem &item, nlohmann::ordered_json &payload);
    // The item's payload with its metadata folded in under `key`: the stored text unchanged
    // when it held them already. Throws when the payload cannot be decrypted, and
    // ItemPayloadFormatError when it is not one object that the listings' reader reads.
    static QString fold(const VaultItem &item, const SecureBytes &key);
    // fold under the loaded data key; the payload unchanged while none is loaded, and when it
    // cannot be decrypted (logged). Raises ItemPayloadFormatError as fold does.
    static QString ensureInPayload(const VaultItem &item);
};
