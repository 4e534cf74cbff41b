/*
 * Checks CloudErrorClassifier against failures raised the way the cloud and sync services raise
 * them. Each row of the first table builds an exception of a given class and text. It expects the
 * message key the restore path picks, and the key the text alone gives outside a restore. An empty
 * expected key means no localized message applies, so the service's own text is shown. The second
 * table passes raw texts and an optional prefix to format and compares the English string the user
 * sees.
 */
#include "core/crypto/CryptoError.h"
#include "features/settings/CloudErrorClassifier.h"
#include "l10n/AppLocalizations.h"
#include "services/cloud/CloudHttp.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/GoogleDriveClient.h"
#include "services/sync/SyncErrors.h"

#include <QTest>

using namespace CloudErrorClassifier;

namespace {

// The failure as the service raises it: its class and its text.
std::exception_ptr raised(const QString &kind, const QString &text)
{
    // The text is converted once because every exception class below takes a std::string. An
    // unknown kind falls through to the generic CloudStoreException, which the rows name "cloud".
    const std::string what = text.toStdString();
    if (kind == QLatin1String("sync"))
        return std::make_exception_ptr(SyncException(what));
    if (kind == QLatin1String("syncFormat"))
        return std::make_exception_ptr(SyncFormatError(what));
    if (kind == QLatin1String("syncState"))
        return std::make_exception_ptr(SyncStateError(what));
    if (kind == QLatin1String("crypto"))
        return std::make_exception_ptr(CryptoError(what));
    if (kind == QLatin1String("network"))
        return std::make_exception_ptr(CloudNetworkError(what));
    if (kind == QLatin1String("drive"))
        return std::make_exception_ptr(DriveApiError(403, what));
    return std::make_exception_ptr(CloudStoreException(what));
}

} // namespace

// A data-driven Qt test: each slot has a _data slot that fills its table, and the slot runs once
// per row.
class CloudErrorClassifierTest : public QObject {
    Q_OBJECT

private slots:
    void serviceTextToMessageKey_data();
    void serviceTextToMessageKey();
    void shownText_data();
    void shownText();
};

void CloudErrorClassifierTest::serviceTextToMessageKey_data()
{
    // kind selects the exception class that raised() builds.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key"); // empty: the text itself is shown

    // Turns the services' char-pointer constants into QString, so they can be streamed into rows
    // and have suffixes appended.
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // What a restore meets.
    // The sync service's sentences on a password it cannot use are shown as they stand; only the
    // cipher's own tag failure has the localized message.
    QTest::newRow("wrong backup password") << "sync" << s(SyncErrors::kInvalidDecryptPassword) << "";
    QTest::newRow("wrong password of a keyed backup") << "sync" << s(SyncErrors::kInvalidMasterPassword) << "";
    // Only this cipher text maps to the wrong-password key. The next row shows that another
    // CryptoError text gets none, so the class alone does not decide.
    QTest::newRow("tag mismatch of the cipher") << "crypto"
                                                << "Decryption failed: authentication tag mismatch"
                                                << "settingsWrongBackupPassword";
    QTest::newRow("other cipher failure") << "crypto"
                                          << "Cipher text is too short"
                                          << "";
    // Every syncFormat row maps to the corrupt-backup key. That key is restore-only, so the
    // text-only path must give an empty key for these rows.
    QTest::newRow("invalid backup format")
        << "syncFormat" << s(SyncErrors::kInvalidBackupFormat) << "settingsCloudBackupCorrupt";
    QTest::newRow("payload not JSON") << "syncFormat" << s(SyncErrors::kPayloadNotJson) << "settingsCloudBackupCorrupt";
    QTest::newRow("items not a list") << "syncFormat" << s(SyncErrors::kItemsNotList) << "settingsCloudBackupCorrupt";
    // Plain sync and state errors keep their own text: the classifier gives them no key.
    QTest::newRow("no backup") << "sync" << s(SyncErrors::kNoBackup) << "";
    QTest::newRow("cannot decrypt: recovery key advice") << "sync" << s(SyncErrors::kCannotDecryptBackup) << "";
    QTest::newRow("vault locked") << "syncState" << s(SyncErrors::kVaultLocked) << "";
    // The network errors of the cloud clients.
    QTest::newRow("socket") << "network"
                            << "SocketException: Connection refused"
                            << "settingsCloudErrorNetwork";
    QTest::newRow("handshake") << "network"
                               << "HandshakeException: SSL handshake failed"
                               << "settingsCloudErrorNetwork";
    // Network failures map to the network key by their text too, since the text-only path must
    // agree for these rows.
    QTest::newRow("timeout") << "network"
                             << "TimeoutException: no answer from 127.0.0.1 within 30000 ms"
                             << "settingsCloudErrorNetwork";
    // The listener-busy and sign-in timeout constants are followed here by a port or a duration,
    // so they still match with text after them.
    QTest::newRow("listener busy") << "network" << s(CloudStoreErrors::kGoogleListenerBusy) + "8080"
                                   << "settingsCloudErrorNetwork";
    QTest::newRow("consent timeout") << "network" << s(CloudStoreErrors::kGoogleConsentTimeout) + "300 s"
                                     << "settingsCloudErrorNetwork";
    QTest::newRow("OneDrive sign-in timeout") << "network" << s(CloudStoreErrors::kOneDriveSignInTimeout) + "300 s"
                                              << "settingsCloudErrorNetwork";
    // Drive's answers.
    QTest::newRow("insufficient scopes before 403")
        << "drive"
        << "Google Drive request failed (403): Request had insufficient authentication scopes."
        << "settingsCloudErrorInsufficientScope";
    // A 403 with no more specific wording falls to access denied. The row above shows that the
    // insufficient-scopes wording takes precedence.
    QTest::newRow("403 alone") << "drive"
                               << "Google Drive request failed (403): The user has not granted access"
                               << "settingsCloudErrorAccessDenied";
    QTest::newRow("access_denied") << "cloud"
                                   << "Google token exchange failed (400): access_denied"
                                   << "settingsCloudErrorAccessDenied";
    // Both 12500 and 403 appear in this text, and the 12500 key is expected, so the sign-in code
    // takes precedence over the 403.
    QTest::newRow("12500 wins over 403") << "cloud"
                                         << "sign-in 12500 after 403"
                                         << "settingsCloudErrorSignIn12500";
    QTest::newRow("developer error") << "cloud"
                                     << "DEVELOPER_ERROR"
                                     << "settingsCloudErrorDeveloperError10";
    // The trailing space after 10 still counts as code 10. The next row shows 100 is not read as
    // 10, so the code ends only where its digits end.
    QTest::newRow("ApiException 10") << "cloud"
                                     << "PlatformException: ApiException: 10 "
                                     << "settingsCloudErrorDeveloperError10";
    QTest::newRow("ApiException 100 falls through") << "cloud"
                                                    << "ApiException: 100"
                                                    << "";
    // ApiException 100 maps to nothing by itself, but the 403 later in the same text still gives
    // access denied.
    QTest::newRow("ApiException 100 with 403 later") << "cloud"
                                                     << "ApiException: 100 (403)"
                                                     << "settingsCloudErrorAccessDenied";
    // A busy or throttled service is "try again later", also when Drive says so with a 403.
    QTest::newRow("Drive per-user rate limit, 403") << "drive"
                                                    << "Google Drive request failed (403): User Rate Limit Exceeded"
                                                    << "settingsCloudErrorTryLater";
    // 429 from Drive, and 503 and 504 from either service, map to try-later. The rate-limit row
    // above is try-later even though a 403 alone would mean access denied.
    QTest::newRow("Drive 429") << "drive"
                               << "Google Drive request failed (429): Rate Limit Exceeded"
                               << "settingsCloudErrorTryLater";
    QTest::newRow("Drive 503") << "drive"
                               << "Google Drive request failed (503): Backend Error"
                               << "settingsCloudErrorTryLater";
    // Graph failures are built from the OneDrive constants, with the status and body appended
    // after them.
    QTest::newRow("Graph 429") << "cloud"
                               << s(CloudStoreErrors::kOneDriveUploadFailed) +
                                      "429): {\"error\":{\"code\":\"activityLimitReached\"}}"
                               << "settingsCloudErrorTryLater";
    QTest::newRow("Graph 504") << "cloud" << s(CloudStoreErrors::kOneDriveDownloadFailed) + "504): Gateway Timeout"
                               << "settingsCloudErrorTryLater";
    // 15003 contains 500 inside a longer number, yet no key is expected, so statuses match only as
    // whole numbers.
    QTest::newRow("a status in a longer number is none") << "cloud"
                                                         << "request 15003 failed"
                                                         << "";
    QTest::newRow("OneDrive asks for a new sign-in")
        << "cloud" << s(CloudStoreErrors::kOneDriveSignInAgain) << "settingsCloudErrorSignInAgain";
    // Not-connected and iCloud-unavailable texts keep their own wording.
    QTest::newRow("not connected") << "cloud" << s(CloudStoreErrors::kOneDriveNotConnected) << "";
    QTest::newRow("iCloud unavailable") << "cloud" << s(CloudStoreErrors::kICloudUnavailable) << "";
}

void CloudErrorClassifierTest::serviceTextToMessageKey()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, key);
    // raised() wraps the text in its class, so classifyRestoreFailure sees the exception type as
    // well as the text.
    QCOMPARE(messageKey(classifyRestoreFailure(raised(kind, text))), key);
    // Outside a restore only the text counts: the restore's own two messages never appear.
    const QString textKey = messageKey(classifyText(text));
    // The wrong-password and corrupt-backup keys depend on the exception class, so the text-only
    // path must give an empty key for those rows. For every other row, both paths must agree.
    if (key == QLatin1String("settingsWrongBackupPassword") || key == QLatin1String("settingsCloudBackupCorrupt"))
        QCOMPARE(textKey, QString());
    else
        QCOMPARE(textKey, key);
}

void CloudErrorClassifierTest::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix"); // empty: none
    QTest::addColumn<QString>("shown");

    // The expected strings come from the English localization, so no row hard-codes a translated
    // message.
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    QTest::newRow("markers removed") << "Exception: No backup found"
                                     << ""
                                     << "No backup found";
    // Repeated leading markers are all stripped. The next rows show that a marker later in the
    // text, or a longer exception name, stays.
    QTest::newRow("every marker removed") << "Exception: Exception: No backup found"
                                          << ""
                                          << "No backup found";
    // Only the leading marker goes: the name of an exception inside the text stays whole.
    QTest::newRow("an exception's own name kept") << "FileSystemException: disk full"
                                                  << ""
                                                  << "FileSystemException: disk full";
    QTest::newRow("a marker inside the text kept") << "Exception: Upload refused: Exception: quota"
                                                   << ""
                                                   << "Upload refused: Exception: quota";
    QTest::newRow("case kept") << "OneDrive is not connected"
                               << ""
                               << "OneDrive is not connected";
    // The network match ignores case. Once a key applies, the shown text is the prefix, a colon
    // and a space, then the localized message in place of the service text.
    QTest::newRow("network in any case, with a prefix")
        << "sOcKeTeXcEpTiOn: refused" << l->backupFailed() << l->backupFailed() + ": " + l->settingsCloudErrorNetwork();
    // Unclassified text keeps its own wording after the leading marker goes, still behind the
    // prefix.
    QTest::newRow("unclassified with a prefix") << "Exception: OneDrive upload failed (409)" << l->backupFailed()
                                                << l->backupFailed() + ": OneDrive upload failed (409)";
}

void CloudErrorClassifierTest::shownText()
{
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(QString, shown);
    const auto l = lookupAppLocalizations(QStringLiteral("en"));
    // An empty prefix column stands for no prefix and is passed as std::nullopt, not as an empty
    // string.
    QCOMPARE(format(*l, text, prefix.isEmpty() ? std::nullopt : std::optional<QString>(prefix)), shown);
}

// A GUI-less main, since the classifier needs no widgets.
QTEST_GUILESS_MAIN(CloudErrorClassifierTest)
#include "tst_cloud_error_classifier.moc"
