/*
 * Exercises ICloudBackupChannel's method handlers against a container folder laid out under a
 * temporary directory, calling through a real BinaryMessenger and MethodChannel and waiting for
 * each reply. The data-driven table builds one container state per row, calls one method, and
 * checks the reply's code, value or message, plus whether the backup file exists afterwards. Two
 * further cases check a round trip of non-ASCII text with an owner-only file mode, and check that
 * ICloudSyncService, layered on the same messenger, sets and drops its connected flag as the
 * container appears and disappears.
 */
#include "ICloudBackupChannel.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "services/cloud/CloudStoreErrors.h"
#include "services/cloud/ICloudSyncService.h"
#include "support/InMemoryPreferences.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// The channel's method table through a real messenger and channel, on a container folder in
// a temporary folder.
class ICloudChannelTest : public QObject {
    Q_OBJECT

private slots:
    void methodTable_data();
    void methodTable();
    void uploadThenDownloadKeepsTheTextAndThePrivateMode();
    void storeRaisesTheHostsErrors();

private:
    // Makes a new MethodChannel object on the channel's name for each call, then waits up to 10
    // seconds for the answer.
    MethodReply call(BinaryMessenger &messenger, const QString &method, const QVariant &arguments)
    {
        MethodChannel channel(&messenger, QLatin1String(ICloudBackupChannel::kChannel));
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, arguments, [&](const MethodReply &answer) { reply = answer; });
        // QVERIFY returns from the function it sits in, so it is wrapped in a lambda to let call
        // still return a reply. On timeout the test is marked failed and a NO_REPLY error comes
        // back.
        [&] { QVERIFY(QTest::qWaitFor([&] { return reply.has_value(); }, 10000)); }();
        return reply.value_or(MethodReply::error(QStringLiteral("NO_REPLY")));
    }
};

// Each value names a container state that methodTable builds before the call.
enum class Container { missing, readOnly, fresh, holdsFile, holdsBadBytes, fileUndeletable };
// Registers the enum so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Container)

void ICloudChannelTest::methodTable_data()
{
    QTest::addColumn<Container>("container");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("code");   // empty: success
    QTest::addColumn<QVariant>("value"); // the success value, or the error message
    // The unavailable message for upload differs from download's short one; the table pins both.
    const QString longMessage = QStringLiteral(
        "iCloud container not accessible. Please ensure you are signed in to iCloud and iCloud Drive is enabled.");
    const QVariantMap content{{QStringLiteral("content"), QStringLiteral("envelope")}};
    QTest::newRow("available") << Container::fresh << "isICloudAvailable" << QVariant() << "" << QVariant(true);
    QTest::newRow("no container") << Container::missing << "isICloudAvailable" << QVariant() << "" << QVariant(false);
    QTest::newRow("read-only container") << Container::readOnly << "isICloudAvailable" << QVariant() << ""
                                         << QVariant(false);
    QTest::newRow("upload without container")
        << Container::missing << "uploadBackup" << QVariant(content) << "ICLOUD_UNAVAILABLE" << QVariant(longMessage);
    QTest::newRow("download without container")
        << Container::missing << "downloadBackup" << QVariant() << "ICLOUD_UNAVAILABLE"
        << QVariant(QStringLiteral("iCloud container not accessible"));
    // With no container there is nothing to delete, and delete still reports success.
    QTest::newRow("delete without container")
        << Container::missing << "deleteBackup" << QVariant() << "" << QVariant(true);
    QTest::newRow("upload, no arguments") << Container::fresh << "uploadBackup" << QVariant() << "INVALID_ARGS"
                                          << QVariant(QStringLiteral("Expected content string"));
    QTest::newRow("upload, number") << Container::fresh << "uploadBackup"
                                    << QVariant(QVariantMap{{QStringLiteral("content"), 42}}) << "INVALID_ARGS"
                                    << QVariant(QStringLiteral("Expected content string"));
    // An unpaired high surrogate has no UTF-8 encoding, so the upload must be refused before any
    // file is written.
    QTest::newRow("upload, lone surrogate")
        << Container::fresh << "uploadBackup"
        << QVariant(QVariantMap{{QStringLiteral("content"), QString(QChar(0xD800))}}) << "ENCODING_ERROR"
        << QVariant(QStringLiteral("Failed to encode backup data as UTF-8"));
    QTest::newRow("upload into a fresh container")
        << Container::fresh << "uploadBackup" << QVariant(content) << "" << QVariant(true);
    // Success with an invalid QVariant: no backup yet is not an error.
    QTest::newRow("download before any upload")
        << Container::fresh << "downloadBackup" << QVariant() << "" << QVariant();
    QTest::newRow("download") << Container::holdsFile << "downloadBackup" << QVariant() << ""
                              << QVariant(QStringLiteral("stored ✓"));
    // An invalid expected value here means only a non-empty message is required.
    QTest::newRow("download, invalid UTF-8")
        << Container::holdsBadBytes << "downloadBackup" << QVariant() << "READ_ERROR" << QVariant();
    QTest::newRow("delete") << Container::holdsFile << "deleteBackup" << QVariant() << "" << QVariant(true);
    QTest::newRow("delete, nothing there") << Container::fresh << "deleteBackup" << QVariant() << "" << QVariant(true);
    QTest::newRow("delete that fails") << Container::fileUndeletable << "deleteBackup" << QVariant() << "DELETE_ERROR"
                                       << QVariant();
    // Any method outside the table must come back as not implemented.
    QTest::newRow("unknown method") << Container::fresh << "listBackups" << QVariant() << "notImplemented"
                                    << QVariant();
}

void ICloudChannelTest::methodTable()
{
    QFETCH(Container, container);
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(QString, code);
    QFETCH(QVariant, value);

    QTemporaryDir temp;
    // The layout is root, then Documents, then the backup file. In the missing state even root is
    // left uncreated.
    const QString root = temp.path() + QStringLiteral("/iCloud.com.drennvale.app");
    const QString documents = root + QStringLiteral("/Documents");
    const QString file = documents + QStringLiteral("/drennvale_sync.enc");
    if (container != Container::missing)
        QVERIFY(QDir().mkpath(documents));
    // A folder in the file's place cannot be removed as a file, whoever runs the test.
    if (container == Container::fileUndeletable)
        QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
    // The text written here is the value the download row expects back.
    if (container == Container::holdsFile) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("stored ✓").toUtf8());
    }
    if (container == Container::holdsBadBytes) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("\xff\xfe bad");
    }
    // Folder modes do not bind the super-user.
    if (container == Container::readOnly && geteuid() == 0)
        QSKIP("runs as root, so folder modes are not enforced");
    // With only read and search rights on root, the container counts as unavailable. The modes are
    // set after the folders and files have been created.
    if (container == Container::readOnly)
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    BinaryMessenger messenger;
    // The handler is registered on the messenger before call sends anything.
    ICloudBackupChannel channel(&messenger, root);
    const MethodReply reply = call(messenger, method, arguments);
    // Write rights are restored right after the call and before any check, so a failing check
    // cannot leave a tree that QTemporaryDir cannot remove.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(documents, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // This reply is checked on its own, apart from the success and error branches.
    if (code == QLatin1String("notImplemented")) {
        QVERIFY(reply.isNotImplemented());
        return;
    }
    if (code.isEmpty()) {
        QVERIFY2(reply.isSuccess(), qPrintable(reply.errorCode + QLatin1Char(' ') + reply.errorMessage));
        QCOMPARE(reply.value, value);
    } else {
        QVERIFY(reply.isError());
        QCOMPARE(reply.errorCode, code);
        if (value.isValid())
            QCOMPARE(reply.errorMessage, value.toString());
        else
            QVERIFY(!reply.errorMessage.isEmpty());
        // No error row in this table carries details.
        QVERIFY(reply.errorDetails.isNull());
    }
    // Refused uploads touch no file; a successful delete leaves none; a failed one keeps it.
    if (method == QLatin1String("uploadBackup"))
        QCOMPARE(QFile::exists(file), code.isEmpty());
    if (method == QLatin1String("deleteBackup"))
        QCOMPARE(QFile::exists(file), container == Container::fileUndeletable);
}

void ICloudChannelTest::uploadThenDownloadKeepsTheTextAndThePrivateMode()
{
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/container");
    QVERIFY(QDir().mkpath(root));
    BinaryMessenger messenger;
    ICloudBackupChannel channel(&messenger, root);
    // Mixed scripts and an emoji check that the text survives the UTF-8 write and read unchanged.
    const QString text = QStringLiteral("DRENNVALE_V2:{\"t\":\"Grüße, مرحبا, 你好 🔐\"}");
    QVERIFY(
        call(messenger, QStringLiteral("uploadBackup"), QVariantMap{{QStringLiteral("content"), text}}).isSuccess());
    const QString file = root + QStringLiteral("/Documents/drennvale_sync.enc");
    const QFileDevice::Permissions mode = QFile::permissions(file);
    QVERIFY(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Neither the group nor others may read it.
    QCOMPARE(int(mode &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)),
             0);
    QCOMPARE(call(messenger, QStringLiteral("downloadBackup"), QVariant()).value, QVariant(text));
}

void ICloudChannelTest::storeRaisesTheHostsErrors()
{
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/container");
    const QString documents = root + QStringLiteral("/Documents");
    QVERIFY(QDir().mkpath(documents));
    BinaryMessenger messenger;
    ICloudBackupChannel channel(&messenger, root);
    InMemoryPreferences preferences;
    // Shares the messenger, so the service's calls reach the channel registered just above;
    // preferences keeps its connected flag.
    ICloudSyncService store(&messenger, preferences);

    // Connecting succeeds while the container exists and records the flag as true.
    QVERIFY(TaskRunner::run(store.connect()));
    QCOMPARE(preferences.getBool(ICloudSyncService::kConnectedKey), std::optional<bool>(true));
    // Before any upload, download yields an empty optional, matching the channel's null success
    // value.
    QCOMPARE(TaskRunner::run(store.downloadBackup()), std::optional<QString>());
    TaskRunner::run(store.uploadBackup(QStringLiteral("envelope")));
    QCOMPARE(TaskRunner::run(store.downloadBackup()), std::optional<QString>(QStringLiteral("envelope")));

    // The container goes away: the saved connection is dropped and transfers are refused.
    QVERIFY(QDir(root).removeRecursively());
    // With the container gone, an upload raises CloudStoreException rather than failing quietly.
    QVERIFY_THROWS_EXCEPTION(CloudStoreException, TaskRunner::run(store.uploadBackup(QStringLiteral("x"))));
    // Restoring the session now finds no container: it signs out, clears the current user and
    // writes the flag back as false, and a fresh connect fails.
    TaskRunner::run(store.restoreSession());
    QVERIFY(!store.isSignedIn());
    QCOMPARE(store.currentUserNotifier().value(), std::optional<QString>());
    QCOMPARE(preferences.getBool(ICloudSyncService::kConnectedKey), std::optional<bool>(false));
    QVERIFY(!TaskRunner::run(store.connect()));
}

QTEST_GUILESS_MAIN(ICloudChannelTest)
#include "icloud_channel.moc"
