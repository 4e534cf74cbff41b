#pragma once

#include "core/JsonMemberSplice.h"
#include "core/crypto/SecureBytes.h"
#include "models/VaultItem.h"

#include <QByteArrayView>
#include <QString>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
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
    // Where a clear payload's metadata members stand, with their values: all that folding needs
    // of it. None when the payload is not one object that the listings' reader reads.
    static std::optional<BoundedJson::MemberPlaces> findFolded(QByteArrayView plain);
    // The clear payload with the item's metadata folded in, as foldInto folds it, but spliced
    // into its bytes: every other value, and every metadata value that is right already, keeps
    // its bytes, and no tree of the payload is built. None when the payload holds the metadata
    // already. The result is a secret like the payload, and wiped when released.
    static std::optional<SecureBytes> foldedText(const VaultItem &item, QByteArrayView plain,
                                                 const BoundedJson::MemberPlaces &places);
    // The item's payload with its metadata folded in under `key`: the stored text unchanged
    // when it held them already. Throws when the payload cannot be decrypted, and
    // ItemPayloadFormatError when it is not one object that the listings' reader reads.
    static QString fold(const VaultItem &item, const SecureBytes &key);
    // fold under the loaded data key; the payload unchanged while none is loaded, and when it
    // cannot be decrypted (logged). Raises ItemPayloadFormatError as fold does.
    static QString ensureInPayload(const VaultItem &item);
};
