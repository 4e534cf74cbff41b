/*
 * Maps the text of a cloud failure to a Message by ordered substring and pattern checks on its
 * lowercase form, then to a catalogue key or to localized text. Restore failures are first sorted
 * by exception type and fall back to the same text checks. format uses the localized message when
 * one matches and otherwise the raw text, optionally behind a prefix.
 */
#include "features/settings/CloudErrorClassifier.h"

#include "core/ExceptionText.h"
#include "core/crypto/CryptoError.h"
#include "core/sql/StorageFailure.h"
#include "l10n/AppLocalizations.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/sync/SyncErrors.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace CloudErrorClassifier {

namespace {

// Plain substring test; the words must already be lowercase, since they are matched against
// lowered text.
bool containsAny(const QString &lower, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// The cipher's own text when a tag does not verify (core/crypto/Aes256Gcm.cpp).
constexpr char kTagMismatch[] = "Decryption failed: authentication tag mismatch";

} // namespace

Message classifyText(const QString &text)
{
    // Lowercased once so every check below ignores letter case. The rows are tried in order and
    // the first match wins. Example: "403 rateLimitExceeded" hits the try-later row before the
    // access-denied row, and "SocketException (503)" is network, not try later.
    const QString lower = text.toLower();
    if (containsAny(lower, {"socketexception", "network is unreachable", "connection failed", "connection closed",
                            "handshakeexception", "timeoutexception", "errno = 101"}))
        return Message::network;
    // The sign-in-again text is lowered too, so it compares against the lowered input.
    if (lower.contains(QString::fromLatin1(CloudStoreErrors::kOneDriveSignInAgain).toLower()))
        return Message::signInAgain;
    if (containsAny(lower, {"insufficient_scope", "insufficient authentication scopes"}))
        return Message::insufficientScope;
    // Static so the pattern is compiled once; the word boundary keeps "apiexception: 100" from
    // matching.
    static const QRegularExpression apiError10(QStringLiteral("apiexception:\\s*10\\b"));
    if (containsAny(lower, {"developer_error", "developer console is not set up"}) ||
        apiError10.match(lower).hasMatch())
        return Message::developerError10;
    if (lower.contains(QLatin1String("12500")))
        return Message::signIn12500;
    // Only codes in parentheses count, as in "(503)"; a bare 503 elsewhere in the text does not
    // match this pattern.
    static const QRegularExpression busyStatus(QStringLiteral("\\((429|500|502|503|504)\\)"));
    if (containsAny(lower, {"ratelimitexceeded", "rate limit exceeded", "activitylimitreached", "too many requests"}) ||
        busyStatus.match(lower).hasMatch())
        return Message::tryLater;
    if (containsAny(lower, {"access_denied", "403"}))
        return Message::accessDenied;
    return Message::none;
}

Message classifyRestoreFailure(const std::exception_ptr &error)
{
    // Checked before rethrowing, so a write failure wins whatever its exception type.
    if (StorageFailure::isWriteFailure(error))
        return Message::storageWrite;
    try {
        // The specific handlers come before the std::exception one so they are reached first; an
        // exception of any other type gives none.
        std::rethrow_exception(error);
    } catch (const CryptoError &e) {
        // Only the exact tag-mismatch text means a wrong password; any other cipher text goes
        // through the text rows.
        if (std::string_view(e.what()) == kTagMismatch)
            return Message::wrongBackupPassword;
        return classifyText(QString::fromUtf8(e.what()));
    } catch (const SyncFormatError &) {
        return Message::corruptBackup;
    } catch (const std::exception &e) {
        return classifyText(QString::fromUtf8(e.what()));
    } catch (...) {
        return Message::none;
    }
}

QString messageKey(Message message)
{
    switch (message) {
    case Message::none:
        break;
    case Message::network:
        return QStringLiteral("settingsCloudErrorNetwork");
    case Message::insufficientScope:
        return QStringLiteral("settingsCloudErrorInsufficientScope");
    case Message::developerError10:
        return QStringLiteral("settingsCloudErrorDeveloperError10");
    case Message::signIn12500:
        return QStringLiteral("settingsCloudErrorSignIn12500");
    case Message::accessDenied:
        return QStringLiteral("settingsCloudErrorAccessDenied");
    case Message::tryLater:
        return QStringLiteral("settingsCloudErrorTryLater");
    case Message::signInAgain:
        return QStringLiteral("settingsCloudErrorSignInAgain");
    case Message::wrongBackupPassword:
        return QStringLiteral("settingsWrongBackupPassword");
    case Message::corruptBackup:
        return QStringLiteral("settingsCloudBackupCorrupt");
    case Message::storageWrite:
        return QStringLiteral("storageWriteFailed");
    }
    // Reached only for none, which gives the empty key.
    return QString();
}

QString messageText(const AppLocalizations &l, Message message)
{
    switch (message) {
    case Message::none:
        break;
    case Message::network:
        return l.settingsCloudErrorNetwork();
    case Message::insufficientScope:
        return l.settingsCloudErrorInsufficientScope();
    case Message::developerError10:
        return l.settingsCloudErrorDeveloperError10();
    case Message::signIn12500:
        return l.settingsCloudErrorSignIn12500();
    case Message::accessDenied:
        return l.settingsCloudErrorAccessDenied();
    case Message::tryLater:
        return l.settingsCloudErrorTryLater();
    case Message::signInAgain:
        return l.settingsCloudErrorSignInAgain();
    case Message::wrongBackupPassword:
        return l.settingsWrongBackupPassword();
    case Message::corruptBackup:
        return l.settingsCloudBackupCorrupt();
    case Message::storageWrite:
        return l.storageWriteFailed();
    }
    // none falls through to an empty text.
    return QString();
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Covers exceptions not derived from std::exception, which carry no message.
        return QStringLiteral("unknown error");
    }
}

QString format(const AppLocalizations &l, const QString &errorText, const std::optional<QString> &prefix)
{
    const Message message = classifyText(errorText);
    // Example: "SocketException: x" with prefix "P" gives "P: " followed by the localized network
    // message; an unmatched text is shown with its leading exception prefix removed.
    QString text = message == Message::none ? withoutExceptionPrefix(errorText) : messageText(l, message);
    return prefix ? *prefix + QStringLiteral(": ") + text : text;
}

QString format(const AppLocalizations &l, const std::exception_ptr &error, const std::optional<QString> &prefix)
{
    // A write failure of the vault file is recognised from the exception itself, not from its
    // text, so it is tested before the failure is described.
    if (!StorageFailure::isWriteFailure(error))
        return format(l, describe(error), prefix);
    const QString text = l.storageWriteFailed();
    return prefix ? *prefix + QStringLiteral(": ") + text : text;
}

} // namespace CloudErrorClassifier
