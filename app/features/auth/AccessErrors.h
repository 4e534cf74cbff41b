#pragma once

#include <QString>
#include <exception>

// The fixed English sentences of the access screens for failures that the message catalogue
// has no text for. They quote no secret and no error detail.
namespace AccessErrors {

inline QString keychainUnavailable()
{
    return QStringLiteral("The keychain could not be reached. Unlock your login keyring and try again.");
}

inline QString keychainLocked()
{
    return QStringLiteral("The keychain is locked. Unlock your login keyring and try again.");
}

inline QString settingNotSaved()
{
    return QStringLiteral("The setting could not be saved. Please try again.");
}

inline QString unexpectedFailure()
{
    return QStringLiteral("Something went wrong. Please try again.");
}

// The sentence for an error that ended a set-up, an unlock or the first check.
QString describe(const std::exception_ptr &error);

} // namespace AccessErrors
