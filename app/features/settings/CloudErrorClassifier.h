#pragma once

#include <QString>
#include <exception>
#include <optional>

class AppLocalizations;

// Turns the failure of a cloud action into what the user reads. The services raise fixed
// English texts (services/sync/SyncErrors.h, services/cloud/CloudStoreErrors.h, the network
// errors of CloudHttp); the known ones map to localized messages, any other text is shown as it
// stands, without its leading "Exception: ".
namespace CloudErrorClassifier {

enum class Message {
    none, // no localized message: the text itself is shown
    network,
    insufficientScope,
    developerError10,
    signIn12500,
    accessDenied,
    tryLater,    // throttled or failing for now (429, 5xx, a rate limit): not a refusal
    signInAgain, // the service wants the sign-in repeated
    wrongBackupPassword,
    corruptBackup,
    storageWrite, // the vault's own file could not be written (disk full, read-only, folder gone)
};

// The message of a failure text, by the first matching row: network, sign in again,
// insufficient scope, developer error 10, error 12500, try later (rate limits and server
// failures, which Drive may also answer with 403), access denied. Letter case does not matter.
Message classifyText(const QString &text);

// What a restore says about its failure: a tag of the cipher that did not verify (a wrong backup
// password), an unreadable backup and a vault file that cannot be written have messages of their
// own; everything else goes through classifyText, the sync service's own sentences too (such as
// "Invalid master password for this backup."), which are then shown as they stand.
Message classifyRestoreFailure(const std::exception_ptr &error);

// The name of the message in the catalogue ("settingsCloudErrorNetwork", ...); empty for none.
QString messageKey(Message message);
QString messageText(const AppLocalizations &l, Message message);

// The failure's text form (the exception's message).
QString describe(const std::exception_ptr &error);

// The text shown for a failure: the localized message, or the text without its leading "Exception: ";
// with a prefix, "prefix: message".
QString format(const AppLocalizations &l, const QString &errorText, const std::optional<QString> &prefix = {});
// The same for the failure itself: a write failure of the vault's file gets its own message.
QString format(const AppLocalizations &l, const std::exception_ptr &error, const std::optional<QString> &prefix = {});

} // namespace CloudErrorClassifier
