#include "services/vault/KeyEntryTransaction.h"

#include "core/DebugLog.h"
#include "core/ExceptionText.h"
#include "platform/SecureStore.h"
#include "services/vault/KeyEntryNames.h"
#include "services/vault/VaultKeychain.h"

#include <QStringList>

QCoro::Task<void> KeyEntryTransaction::begin()
{
    QStringList keys;
    keys << KeyEntry::masterSalt << KeyEntry::wrappedMaster << KeyEntry::recoverySalt << KeyEntry::wrappedRecovery
         << KeyEntry::token << KeyEntry::wrappedBiometric << KeyEntry::biometricKek << KeyEntry::setupComplete
         << KeyEntry::rewritePrevious;
    // The copies of an earlier, unsettled replacement too: they may hold the half that works.
    const QStringList replaced = keys.mid(0, 6);
    for (const QString &key : replaced)
        keys << key + KeyEntry::misplaced;
    QList<std::pair<QString, std::optional<QString>>> saved;
    for (const QString &key : keys) {
        std::optional<QString> value = co_await VaultKeychain::store().read(key);
        saved.append(std::make_pair(key, std::move(value)));
    }
    m_saved = std::move(saved);
    m_begun = true;
}

QCoro::Task<bool> KeyEntryTransaction::finish()
{
    if (!m_begun)
        co_return false;
    if (m_committed)
        co_return true;
    // In the order saved, copies of the two-phase replace last: until every value is back they
    // keep a combination that verifies.
    try {
        for (const auto &entry : m_saved) {
            if (entry.second)
                co_await VaultKeychain::store().write(entry.first, *entry.second);
            else
                co_await VaultKeychain::store().remove(entry.first);
        }
    } catch (const std::exception &error) {
        DebugLog::write(QStringLiteral("CryptoService: could not put the key entries back: ") + describe(error));
    }
    co_return false;
}
