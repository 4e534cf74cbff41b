#pragma once

#include "models/VaultItem.h"

#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// The sync envelope: the one text that carries a whole vault, deletions included, between
// installations, the cloud stores and the browser bridge. Forms, by their first characters:
//   "DRENNVALE_V2:" + {"version":2,"recovery_salt":..,"wrapped_dek_recovery":..,
//                      "verification_token":..[,"master_salt":..,"wrapped_dek_master":..],"data":..}
//   "DATA:" + payload cipher text          (written when there is no recovery metadata)
//   "SALT:" + salt + ":DATA:" + cipher     (read only)
//   anything else: a bare payload cipher text (read only)
// The payload is {"version":1,"items":[item maps]} encrypted as one text. The cipher is a
// parameter here; the sync service passes the vault's data key.
class SyncEnvelope {
public:
    // The largest envelope text read from a store: twice the largest backup file, room for a
    // vault whose items are encrypted once each and then once more as a whole.
    static constexpr qint64 kMaxBytes = 128LL * 1024 * 1024;

    // Encrypts the payload's UTF-8 bytes into the cipher text form.
    using EncryptBytes = std::function<QString(const QByteArray &plaintext)>;

    static const QString kVersion2Prefix;
    static const QString kVersion1Prefix;
    static const QString kLegacyPrefix;

    // The fields of a version 2 object that a restore reads; each a text or absent.
    struct Version2Fields {
        std::optional<QString> recoverySalt;
        std::optional<QString> wrappedRecovery;
        std::optional<QString> verificationToken;
        std::optional<QString> masterSalt;
        std::optional<QString> wrappedMaster;
        std::optional<QString> data;
    };

    // Compact {"version":1,"items":[...]} in UTF-8, items in the given order.
    static QByteArray payloadBytes(const QList<VaultItem> &items);
    static QString payloadJson(const QList<VaultItem> &items);
    // "DATA:" + cipher text without metadata, else "DRENNVALE_V2:" + the version 2 object.
    static QString wrapPayload(const QString &payloadCipherText,
                               const std::optional<nlohmann::ordered_json> &recoveryMetadata);
    static QString write(const QList<VaultItem> &items, const std::optional<nlohmann::ordered_json> &recoveryMetadata,
                         const EncryptBytes &encrypt);

    // The payload cipher text, or nothing (a version 2 object without "data"). Never throws.
    static std::optional<QString> extractEncryptedData(const QString &envelope);
    // A decrypted payload, strictly: "version" must be 1 or absent. Throws SyncFormatError,
    // SyncException (unsupported version) or VaultItemTypeError.
    static QList<VaultItem> parseBackupItems(QByteArrayView payloadJson);
    static QList<VaultItem> parseBackupItems(const QString &payloadJson);
    // The same without looking at "version" (the road that reads with this vault's own key).
    static QList<VaultItem> parseItemsAnyVersion(QByteArrayView payloadJson);
    static QList<VaultItem> parseItemsAnyVersion(const QString &payloadJson);
    // Throws SyncFormatError when the text after the prefix is not a JSON object or a field
    // holds something other than a text.
    static Version2Fields readVersion2(const QString &envelope);
};
