#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

// A failure of the secure store itself (locked, unreachable, refused). Never "not found".
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keychain's collection is locked and stayed locked after the unlock prompt: its entries
// can be neither read nor told absent.
class SecureStoreLockedError : public SecureStoreError {
public:
    SecureStoreLockedError() : SecureStoreError("The keychain is locked") {}
};

// The system keychain: text values under keys, all under one service name.
// read() gives nothing for a key that is not there and throws SecureStoreError on any other
// failure (SecureStoreLockedError when the keychain is locked); write() and remove() throw SecureStoreError. Removing a
// missing key succeeds.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};
