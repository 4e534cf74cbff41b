#include "platform/KeychainSecureStore.h"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

template <typename JobType>
std::unique_ptr<JobType> makeJob(const QString &service, const QString &key)
{
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// QtKeychain's texts name the failure, never the stored value.
SecureStoreError failure(const char *what, const QKeychain::Job &job)
{
    return SecureStoreError(std::string(what) + ": " + job.errorString().toStdString());
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName) : m_service(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    QKeychain::ReadPasswordJob *raw = job.get();
    job->start();
    co_await qCoro(raw, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("The keychain could not be read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    QKeychain::WritePasswordJob *raw = job.get();
    job->setTextData(value);
    job->start();
    co_await qCoro(raw, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw failure("The keychain could not be written", *job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    QKeychain::DeletePasswordJob *raw = job.get();
    job->start();
    co_await qCoro(raw, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("The keychain entry could not be removed", *job);
}
