#include "services/vault/KdfService.h"

#include "core/crypto/CryptoError.h"
#include "core/crypto/Digest.h"

#include "core/async/ThreadJob.h"

#include <QThreadPool>
#include <memory>

// Weak, so that a program may link a definition of its own: only the fuzz targets do (one round
// in place of hundreds of thousands, so that an input reaches the code behind the derivation in
// microseconds). The symbol is hidden; nothing outside the library can replace it.
__attribute__((weak)) int kdfRoundsToRun(int requested)
{
    return requested;
}

QCoro::Task<SecureBytes> KdfService::pbkdf2Sha256(int iterations, SecureBytes password, QByteArray salt)
{
    // The native derivation of a host would be asked here; none is offered on this platform.
    Q_ASSERT(!isNativeDerivationAvailable());
    iterations = kdfRoundsToRun(iterations);
    auto secret = std::make_shared<SecureBytes>(std::move(password));
    // Each derivation is its own job on the background pool; nothing is cached.
    auto post = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    // Named, not a temporary: GCC 12 mishandles awaited temporaries that own resources.
    ThreadJob<SecureBytes> job(post, [secret, salt, iterations]() {
        SecureBytes key =
            Digest::pbkdf2Sha256(QByteArray::fromRawData(secret->constData(), secret->size()), salt, iterations);
        secret->clear();
        return key;
    });
    co_return co_await job;
}
