#include "services/items/BackupExport.h"

#include "core/JsonMemberStreams.h"
#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/SecureRandom.h"
#include "models/VaultItem.h"
#include "services/items/BackupFileFormat.h"
#include "services/vault/DatabaseService.h"
#include "services/vault/KdfService.h"

#include <QHash>
#include <exception>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

using BackupFileFormat::wipe;

QCoro::Task<QString> BackupExport::fileContent(QString password)
{
    // The key derivation runs on its worker while the items are read and encoded here.
    const SecureBytes salt = SecureRandom::bytes(32);
    auto derivation = KdfService::pbkdf2Sha256(BackupFileFormat::kExportIterations,
                                               BackupFileFormat::passwordBytes(password), salt.toByteArray());
    std::string inner;
    std::exception_ptr failure;
    try {
        inner = co_await innerText();
    } catch (...) {
        failure = std::current_exception();
    }
    SecureBytes fileKey;
    try {
        fileKey = co_await std::move(derivation);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure) {
        wipe(inner);
        std::rethrow_exception(failure);
    }
    co_return sealed(fileKey, salt, inner);
}

QCoro::Task<std::string> BackupExport::innerText()
{
    std::string inner;
    std::exception_ptr failure;
    // Each item's entry is encoded on its reader thread from the bytes it has just decrypted, so
    // that no payload is decrypted twice nor turned into a text or a whole tree; only the members
    // an item's map takes are read. The entries are joined in the listing's order. Shared by the
    // readers, under the lock, until the listing completes.
    auto entries = std::make_shared<QHash<QString, std::string>>();
    auto guard = std::make_shared<std::mutex>();
    try {
        (void)BackupFileFormat::requireKey();
        DatabaseService::PayloadReader read = [](QByteArrayView plain) {
            return BoundedJson::parseObjectMembers(plain, DatabaseService::kFoldedKeys, BoundedJson::Containers::Empty);
        };
        DatabaseService::PlainVisitor encode = [entries, guard](const VaultItem &item, QByteArrayView plain) {
            std::string entry = BackupFileFormat::itemEntry(item, plain);
            const std::lock_guard lock(*guard);
            entries->insert(item.id, std::move(entry));
        };
        const QList<VaultItem> items =
            co_await m_database.getAllVaultItemsWithPlainPayloads(std::move(read), std::move(encode));
        (void)BackupFileFormat::requireKey();
        inner = BackupFileFormat::innerText(items, *entries);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::string &entry : *entries)
        wipe(entry);
    entries->clear();
    if (failure) {
        wipe(inner);
        std::rethrow_exception(failure);
    }
    co_return inner;
}

QString BackupExport::sealed(const SecureBytes &fileKey, const SecureBytes &salt, std::string &inner)
{
    const QByteArray nonce = SecureRandom::bytes(Aes256Gcm::kNonceSize).toByteArray();
    QByteArray tag;
    QByteArray ciphertext;
    {
        const BackupFileFormat::WipeOnExit wipeInner{inner};
        ciphertext =
            Aes256Gcm::encrypt(fileKey, nonce, QByteArray::fromRawData(inner.data(), qsizetype(inner.size())), &tag);
    }
    return BackupFileFormat::outerText(salt.toByteArray(), nonce, tag, ciphertext);
}
