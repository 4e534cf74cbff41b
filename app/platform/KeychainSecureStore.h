#pragma once

#include "platform/SecretServiceLock.h"
#include "platform/SecretServiceReader.h"
#include "platform/SecureStore.h"

// The system keychain through QtKeychain (the Secret Service on Linux). Every entry is kept
// under one service name; the insecure plain-file fallback stays off. QtKeychain reads an entry
// of a locked collection as "not found" (and a removal from one as done): before reading or
// removing, the collection is asked whether it is locked, and a locked one is asked to unlock
// (the desktop's keyring prompt, with a time limit). One that stays locked is
// SecureStoreLockedError, never "absent". Reads take SecretServiceReader's road first and
// QtKeychain's only when that one cannot answer.
class KeychainSecureStore final : public SecureStore {
public:
    static constexpr const char *kServiceName = "com.drennvale.app";

    explicit KeychainSecureStore(QString serviceName = QString::fromLatin1(kServiceName),
                                 SecretServiceLock lock = SecretServiceLock());

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    // Throws SecureStoreLockedError when the collection is locked and stays locked; true when
    // it was locked and is open now.
    QCoro::Task<bool> ensureOpen();

    QString m_service;
    SecretServiceLock m_lock;
    SecretServiceReader m_reader;
};
