#include "SoakVault.h"

#include "core/crypto/Aes256Gcm.h"
#include "core/crypto/Digest.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/StrictText.h"
#include "platform/KeychainSecureStore.h"
#include "platform/SettingsPreferencesStore.h"
#include "platform/SystemClock.h"
#include "services/vault/CryptoService.h"
#include "services/vault/SqlCipherDatabaseService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <nlohmann/json.hpp>

namespace {

struct SoakItem {
    const char *id;
    const char *title;
    const char *category;
    nlohmann::json payload;
};

const std::vector<SoakItem> &soakItems()
{
    static const std::vector<SoakItem> items{
        {"soak-login-1",
         "Soak Mail",
         "credential",
         {{"title", "Soak Mail"},
          {"username", "ada@example.org"},
          {"password", "K7#mv-Lq2!pz"},
          {"url", "https://mail.example.org"}}},
        {"soak-login-2",
         "Soak Forum",
         "credential",
         {{"title", "Soak Forum"},
          {"username", "ada"},
          {"password", "password1"},
          {"url", "https://forum.example.org"}}},
        {"soak-note-3",
         "Soak Safe code",
         "secureNote",
         {{"title", "Soak Safe code"}, {"note", "line one\nline two \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"}}},
        {"soak-card-4",
         "Soak Card",
         "creditCard",
         {{"title", "Soak Card"},
          {"cardholderName", "Ada L"},
          {"number", "4111111111111111"},
          {"expiry", "12/30"},
          {"cvv", "123"}}},
        {"soak-identity-5",
         "Soak Passport",
         "identity",
         {{"title", "Soak Passport"}, {"firstName", "Ada"}, {"lastName", "Lovelace"}}},
        {"soak-login-6",
         "Soak Bank \xe2\x9c\x93",
         "credential",
         {{"title", "Soak Bank \xe2\x9c\x93"}, {"username", "ada.l"}, {"password", "K7#mv-Lq2!pz"}}},
    };
    return items;
}

} // namespace

QStringList SoakVault::ids()
{
    QStringList ids;
    for (const SoakItem &item : soakItems())
        ids << QString::fromUtf8(item.id);
    return ids;
}

QStringList SoakVault::titles()
{
    QStringList titles;
    for (const SoakItem &item : soakItems())
        titles << QString::fromUtf8(item.title);
    return titles;
}

bool SoakVault::writeBackupFile(const QString &path)
{
    nlohmann::json items = nlohmann::json::array();
    for (const SoakItem &item : soakItems())
        items.push_back({{"id", item.id},
                         {"title", item.title},
                         {"category_type", item.category},
                         {"color", 4283215859LL},
                         {"created_at", 1000},
                         {"updated_at", 2000},
                         {"deleted", 0},
                         {"payload", item.payload.dump()}});
    const nlohmann::json inner{{"version", 3}, {"items", items}};
    constexpr int kIterations = 100000;
    const QByteArray salt = SecureRandom::bytes(32).toByteArray();
    const SecureBytes key = Digest::pbkdf2Sha256(QByteArray(kFilePassword), salt, kIterations);
    const QByteArray nonce = SecureRandom::bytes(12).toByteArray();
    QByteArray tag;
    const QByteArray ciphertext = Aes256Gcm::encrypt(key, nonce, QByteArray::fromStdString(inner.dump()), &tag);
    const nlohmann::json outer{{"version", 3},
                               {"kdf_iterations", kIterations},
                               {"salt", StrictText::toBase64(salt).toStdString()},
                               {"nonce", StrictText::toBase64(nonce).toStdString()},
                               {"mac", StrictText::toBase64(tag).toStdString()},
                               {"ciphertext", StrictText::toBase64(ciphertext).toStdString()}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QByteArray::fromStdString(outer.dump())) > 0 && file.flush();
}

QStringList SoakVault::missingItems(QString *error)
{
    SettingsPreferencesStore preferences;
    KeychainSecureStore keychain;
    CryptoService::install(keychain, preferences);
    SqlCipherDatabaseService::initializeSqlCipher();
    QStringList missing;
    try {
        if (!QCoro::waitFor(CryptoService::unlockWithPassword(QString::fromLatin1(kMasterPassword)))) {
            *error = QStringLiteral("the master password no longer opens the vault");
            return ids();
        }
        SqlCipherDatabaseService store(SqlCipherDatabaseService::defaultFolder(), SystemClock::instance());
        const QList<VaultItem> items = QCoro::waitFor(store.getAllVaultItems(/*includeDeleted=*/true));
        QHash<QString, VaultItem> byId;
        for (const VaultItem &item : items)
            byId.insert(item.id, item);
        for (const QString &id : ids()) {
            const auto found = byId.constFind(id);
            if (found == byId.constEnd())
                missing << id + QStringLiteral(" (not in the store)");
            else if (found->deleted)
                missing << id + QStringLiteral(" (deleted at %1)")
                                    .arg(QDateTime::fromMSecsSinceEpoch(found->updatedAt, Qt::UTC)
                                             .toString(Qt::ISODateWithMs));
        }
        CryptoService::lock();
    } catch (const std::exception &failure) {
        *error = QStringLiteral("the store could not be read: ") + QString::fromUtf8(failure.what());
        return ids();
    }
    return missing;
}
