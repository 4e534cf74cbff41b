/*
 * Handles calls from the engine's method channel that check for, write, read and delete one backup
 * file in a Documents folder inside a container folder. The constructor installs a handler that
 * sends each call to handle, which checks arguments on the calling thread and passes the file work
 * to inBackground. Each worker lambda copies the container path, so the pool thread never reads a
 * member. inBackground runs the work on the global thread pool and queues the reply back onto this
 * object's thread, or drops the reply when the object is gone. Every error reply pairs one of the
 * codes below with a fixed message or the file's own error text.
 */
#include "ICloudBackupChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThreadPool>

namespace {

// Error codes sent back to the caller; upload, download and delete each use their own code for
// file failures.
const QString kInvalidArgs = QStringLiteral("INVALID_ARGS");
const QString kUnavailable = QStringLiteral("ICLOUD_UNAVAILABLE");
const QString kEncodingError = QStringLiteral("ENCODING_ERROR");
const QString kWriteError = QStringLiteral("WRITE_ERROR");
const QString kReadError = QStringLiteral("READ_ERROR");
const QString kDeleteError = QStringLiteral("DELETE_ERROR");

const QString kExpectedContent = QStringLiteral("Expected content string");
const QString kUnavailableLong = QStringLiteral(
    "iCloud container not accessible. Please ensure you are signed in to iCloud and iCloud Drive is enabled.");
const QString kUnavailableShort = QStringLiteral("iCloud container not accessible");
const QString kEncodingFailed = QStringLiteral("Failed to encode backup data as UTF-8");

} // namespace

QString ICloudBackupChannel::defaultContainer()
{
    // The path is only built here; nothing is created, and isAvailable later decides whether it
    // exists and is writable.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/drennvale/") +
           QLatin1String(kContainerName);
}

ICloudBackupChannel::ICloudBackupChannel(BinaryMessenger *messenger, QString container, QObject *parent)
    : QObject(parent), m_channel(std::make_unique<MethodChannel>(messenger, QLatin1String(kChannel))),
      m_container(std::move(container))
{
    // The guarded pointer lets the handler notice a deleted object and answer notImplemented
    // instead of calling into it.
    QPointer<ICloudBackupChannel> self(this);
    m_channel->setMethodCallHandler([self](const MethodCall &call, MethodChannel::ReplyCallback reply) {
        if (!self) {
            reply(MethodReply::notImplemented());
            return;
        }
        self->handle(call, std::move(reply));
    });
}

ICloudBackupChannel::~ICloudBackupChannel()
{
    // Clearing the handler keeps the channel from calling this object once destruction has begun;
    // m_channel itself goes later, with the other members.
    m_channel->setMethodCallHandler({});
}

bool ICloudBackupChannel::isAvailable(const QString &container)
{
    // An empty path is refused before any filesystem check; the folder must both be a directory
    // and be writable.
    const QFileInfo info(container);
    return !container.isEmpty() && info.isDir() && info.isWritable();
}

QString ICloudBackupChannel::documentsFolder(const QString &container)
{
    if (!isAvailable(container))
        return {};
    const QString documents = container + QStringLiteral("/Documents");
    // mkpath also creates missing parents; when Documents already exists creation is skipped, but
    // the isDir check below still refuses a plain file of that name.
    if (!QFileInfo::exists(documents) && !QDir().mkpath(documents)) {
        qWarning("Drennvale iCloud: Failed to create Documents directory: %s", qPrintable(documents));
        return {};
    }
    if (!QFileInfo(documents).isDir())
        return {};
    return documents;
}

void ICloudBackupChannel::handle(const MethodCall &call, MethodChannel::ReplyCallback reply)
{
    if (call.method == QLatin1String("isICloudAvailable")) {
        checkICloudAvailability(std::move(reply));
    } else if (call.method == QLatin1String("uploadBackup")) {
        // Checked here, on the caller's thread, before any file work.
        const QVariant content = call.arguments.typeId() == QMetaType::QVariantMap
                                     ? call.arguments.toMap().value(QStringLiteral("content"))
                                     : QVariant();
        // A non-map argument, a missing key or a value of another type, such as a number, all give
        // INVALID_ARGS without touching the disk.
        if (content.typeId() != QMetaType::QString) {
            reply(MethodReply::error(kInvalidArgs, kExpectedContent));
            return;
        }
        uploadICloudBackup(content.toString(), std::move(reply));
    } else if (call.method == QLatin1String("downloadBackup")) {
        downloadICloudBackup(std::move(reply));
    } else if (call.method == QLatin1String("deleteBackup")) {
        deleteICloudBackup(std::move(reply));
    } else {
        reply(MethodReply::notImplemented());
    }
}

void ICloudBackupChannel::inBackground(std::function<MethodReply()> work, MethodChannel::ReplyCallback reply)
{
    QPointer<ICloudBackupChannel> self(this);
    // The lambda owns both the work and the reply; the work runs even if this object is deleted
    // meanwhile, and only the reply is skipped.
    QThreadPool::globalInstance()->start([self, work = std::move(work), reply = std::move(reply)] {
        const MethodReply answer = work();
        if (!self)
            return;
        // The queued call has self as its context, so it runs on this object's thread, and Qt
        // drops it if the object is deleted before it runs.
        QMetaObject::invokeMethod(
            self.data(), [reply, answer] { reply(answer); }, Qt::QueuedConnection);
    });
}

void ICloudBackupChannel::checkICloudAvailability(MethodChannel::ReplyCallback reply)
{
    // Copied so that the pool thread reads its own string, not m_container.
    const QString container = m_container;
    inBackground([container] { return MethodReply::success(isAvailable(container)); }, std::move(reply));
}

void ICloudBackupChannel::uploadICloudBackup(QString content, MethodChannel::ReplyCallback reply)
{
    const QString container = m_container;
    inBackground(
        [container, content] {
            // The first upload also creates the Documents folder here.
            const QString documents = documentsFolder(container);
            if (documents.isEmpty())
                return MethodReply::error(kUnavailable, kUnavailableLong);
            // A lone surrogate cannot be written as UTF-8 without loss.
            QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
            // The whole content is encoded in one call, so no converter state carries over and
            // hasError reports any unencodable character.
            const QByteArray bytes = encoder.encode(content);
            if (encoder.hasError())
                return MethodReply::error(kEncodingError, kEncodingFailed);
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed write leaves the previous backup in place.
            QSaveFile file(documents + QLatin1Char('/') + QLatin1String(kFileName));
            if (!file.open(QIODevice::WriteOnly))
                return MethodReply::error(kWriteError, file.errorString());
            // The envelope is the user's alone, also in its temporary form.
            if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                file.write(bytes) != bytes.size() || !file.commit()) {
                // The error text is read before cancelWriting, so the reply names the step that
                // failed; cancelWriting then keeps the target from being replaced.
                const QString error = file.errorString();
                file.cancelWriting();
                return MethodReply::error(kWriteError, error);
            }
            return MethodReply::success(true);
        },
        std::move(reply));
}

void ICloudBackupChannel::downloadICloudBackup(MethodChannel::ReplyCallback reply)
{
    const QString container = m_container;
    inBackground(
        [container] {
            const QString documents = documentsFolder(container);
            if (documents.isEmpty())
                return MethodReply::error(kUnavailable, kUnavailableShort);
            QFile file(documents + QLatin1Char('/') + QLatin1String(kFileName));
            // A backup that does not exist yet is a success with a null value, not an error.
            if (!file.exists())
                return MethodReply::success(QVariant());
            if (!file.open(QIODevice::ReadOnly))
                return MethodReply::error(kReadError, file.errorString());
            const QByteArray bytes = file.readAll();
            // readAll returns whatever it got even when reading fails, so the device error is
            // checked separately.
            if (file.error() != QFileDevice::NoError)
                return MethodReply::error(kReadError, file.errorString());
            QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(bytes);
            // Invalid UTF-8 is reported as an error instead of being returned with replacement
            // characters.
            if (decoder.hasError())
                return MethodReply::error(kReadError, QStringLiteral("The backup file is not valid UTF-8 text"));
            return MethodReply::success(text);
        },
        std::move(reply));
}

void ICloudBackupChannel::deleteICloudBackup(MethodChannel::ReplyCallback reply)
{
    const QString container = m_container;
    inBackground(
        [container] {
            // An unavailable container counts as nothing to delete and reports success, as a
            // missing file does below.
            if (!isAvailable(container))
                return MethodReply::success(true);
            // The path is built directly, not through documentsFolder, so deleting never creates
            // the Documents folder.
            const QString target = container + QStringLiteral("/Documents/") + QLatin1String(kFileName);
            QFile file(target);
            if (!file.exists())
                return MethodReply::success(true);
            // A failed removal is logged and also returned to the caller.
            if (!file.remove()) {
                qWarning("Drennvale iCloud: Failed to remove backup file: %s", qPrintable(file.errorString()));
                return MethodReply::error(kDeleteError, file.errorString());
            }
            return MethodReply::success(true);
        },
        std::move(reply));
}
