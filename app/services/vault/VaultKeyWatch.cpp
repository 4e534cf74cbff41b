#include "services/vault/VaultKeyWatch.h"

#include "services/vault/LoadedDataKey.h"

VaultKeyWatch VaultKeyWatch::current()
{
    VaultKeyWatch watch;
    const auto loaded = LoadedDataKey::shared();
    watch.m_key = loaded;
    watch.m_hadKey = bool(loaded);
    return watch;
}

std::shared_ptr<const SecureBytes> VaultKeyWatch::key() const
{
    if (!m_hadKey)
        return nullptr;
    auto loaded = LoadedDataKey::shared();
    // The same key object, not merely equal bytes: a weak reference keeps its control block,
    // so a later key can never be mistaken for it.
    if (!loaded || loaded.owner_before(m_key) || m_key.owner_before(loaded))
        return nullptr;
    return loaded;
}
