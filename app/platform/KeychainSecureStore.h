#pragma once

#include "platform/SecureStore.h"

// The system keychain through QtKeychain (the Secret Service on Linux). Every entry is kept
// under one service name; the insecure plain-file fallback stays off.
class KeychainSecureStore final : public SecureStore {
public:
    static constexpr const char *kServiceName = "com.drennvale.app";

    explicit KeychainSecureStore(QString serviceName = QString::fromLatin1(kServiceName));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};
