/*
 * Maps an exception to one of the fixed sentences by rethrowing it and matching its type. A null
 * pointer or any other type yields the generic failure sentence.
 */
#include "features/auth/AccessErrors.h"

#include "platform/PreferencesStore.h"
#include "platform/SecureStore.h"

QString AccessErrors::describe(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SecureStoreLockedError &) {
        return keychainLocked();
    } catch (const SecureStoreError &) {
        return keychainUnavailable();
    } catch (const PreferencesError &) {
        return settingNotSaved();
    } catch (...) {
        // Other texts may quote their input; none is shown.
    }
    return unexpectedFailure();
}
