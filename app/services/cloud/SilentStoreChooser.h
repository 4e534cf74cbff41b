#pragma once

#include <QCoroTask>
#include <functional>

class CloudStorageProvider;

// Picks the store an automatic pass may use: the active one, when it can be used without
// showing anything to the user.
class SilentStoreChooser {
public:
    using SilentAuthHook = std::function<void(bool running)>;
    virtual ~SilentStoreChooser() = default;
    // Null when no store is usable silently. Throws when a silent sign-in fails; the hook is
    // told true before and false after a silent Google sign-in.
    virtual QCoro::Task<CloudStorageProvider *> silentProvider(SilentAuthHook onSilentAuth) = 0;
};
