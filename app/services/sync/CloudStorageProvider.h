#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// A cloud store of the sync envelope "drennvale_sync.enc". Callers test isSignedIn(), then
// await ensureAuthorized(), then download or upload; a store may still refuse a transfer with
// an exception of its own whose text can be shown to the user.
class CloudStorageProvider {
public:
    virtual ~CloudStorageProvider() = default;

    // A usable sign-in is held now, without any call.
    virtual bool isSignedIn() const = 0;
    // Makes the sign-in usable or throws with a text for the user.
    virtual QCoro::Task<void> ensureAuthorized() = 0;
    // The stored envelope text, or nothing when the store holds none.
    virtual QCoro::Task<std::optional<QString>> downloadBackup() = 0;
    // Stores the text, replacing an earlier one.
    virtual QCoro::Task<void> uploadBackup(QString envelope) = 0;
};
