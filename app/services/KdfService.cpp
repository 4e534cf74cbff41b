/*
 * Runs PBKDF2-SHA256 on a QtConcurrent pool thread and awaits it from the coroutine. The worker
 * catches any exception and returns its message, which is thrown again here as CryptoError.
 */
#include "services/KdfService.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"

#include <QCoroFuture>
#include <QtConcurrent>
#include <memory>

namespace {

struct Derivation {
    SecureBytes key;
    QString error;
};

} // namespace

QCoro::Task<SecureBytes> KdfService::pbkdf2Sha256(int iterations, SecureBytes password, QByteArray salt)
{
    // The native derivation of a host would be asked here; none is offered on this platform.
    Q_ASSERT(!isNativeDerivationAvailable());
    // The password moves into a shared holder captured by the worker. It lives as long as the run
    // and is wiped there once the derivation ends, whether it succeeded or failed.
    auto secret = std::make_shared<SecureBytes>(std::move(password));
    QFuture<Derivation> future = QtConcurrent::run([secret, salt, iterations]() {
        Derivation result;
        try {
            result.key = Digest::pbkdf2Sha256(QByteArray::fromRawData(secret->constData(), secret->size()), salt,
                                              iterations);
        } catch (const std::exception &error) {
            result.error = QString::fromUtf8(error.what());
        }
        secret->clear();
        return result;
    });
    Derivation result = co_await future;
    if (!result.error.isEmpty())
        throw CryptoError(result.error.toStdString());
    co_return std::move(result.key);
}
