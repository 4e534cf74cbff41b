#pragma once

#include "platform/SecureStore.h"

#include <functional>

// Passes every operation to the installed keychain and tells `changed` the entry before and after
// each write or removal, so that what was read from the keychain and kept can be forgotten.
class WatchedSecureStore final : public SecureStore {
public:
    explicit WatchedSecureStore(std::function<void(const QString &key)> changed) : m_changed(std::move(changed)) {}

    void setInner(SecureStore *inner) { m_inner = inner; }
    SecureStore *inner() const { return m_inner; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    SecureStore *m_inner = nullptr;
    std::function<void(const QString &key)> m_changed;
};
