#include "platform/KeychainSecureStore.h"

#include "platform/KeychainWorker.h"

#include <QCoroTask>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

using Operation = KeychainWorker::Operation;
using Outcome = KeychainWorker::Outcome;

// Runs one job on the keychain thread and waits for it without holding up the UI thread.
QCoro::Task<Outcome> runJob(Operation operation, QString service, QString key, QString value = {})
{
    KeychainWorker::Request request(operation, std::move(service), std::move(key), std::move(value));
    Outcome outcome = co_await request;
    co_return outcome;
}

// libsecret keeps the session of a keyring daemon that has since restarted and fails the first
// job after the restart with it ("The session wrapping the secret does not exist"), then opens
// another: a job that failed so is run once more.
QCoro::Task<Outcome> runJobRetryingOnce(Operation operation, QString service, QString key, QString value = {})
{
    Outcome outcome = co_await runJob(operation, service, key, value);
    if (outcome.finished && outcome.error == QKeychain::OtherError)
        outcome = co_await runJob(operation, std::move(service), std::move(key), std::move(value));
    co_return outcome;
}

// QtKeychain's texts name the failure, never the stored value.
SecureStoreError failure(const char *what, const Outcome &outcome)
{
    if (!outcome.finished)
        return SecureStoreError(std::string(what) + ": the keychain closed before answering");
    return SecureStoreError(std::string(what) + ": " + outcome.errorString.toStdString());
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, SecretServiceLock lock)
    : m_service(std::move(serviceName)), m_lock(std::move(lock))
{
}

QCoro::Task<bool> KeychainSecureStore::ensureOpen()
{
    // Asked before a job: reads that start together (those of start-up) share one question.
    const bool locked = co_await m_lock.isLockedJoining();
    if (!locked)
        co_return false;
    const bool unlocked = co_await m_lock.unlock();
    if (!unlocked)
        throw SecureStoreLockedError();
    co_return true;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    // Asked first: libsecret's own unlock prompt for a locked collection has no time limit and
    // would hold up every later job of the keychain thread.
    (void)co_await ensureOpen();
    // The entry's search lists one of a locked collection apart, so "absent" here is absent.
    SecretServiceReader::Answer quick = co_await m_reader.read(m_service, key);
    if (quick.kind == SecretServiceReader::Answer::Kind::found)
        co_return std::move(quick.text);
    if (quick.kind == SecretServiceReader::Answer::Kind::absent)
        co_return std::nullopt;
    Outcome outcome = co_await runJobRetryingOnce(Operation::read, m_service, std::move(key));
    if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
        // Locked meanwhile: this "not found" says nothing.
        const bool locked = co_await m_lock.isLocked();
        if (locked)
            throw SecureStoreLockedError();
        co_return std::nullopt;
    }
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        throw failure("The keychain could not be read", outcome);
    co_return std::move(outcome.text);
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    const Outcome outcome = co_await runJobRetryingOnce(Operation::write, m_service, std::move(key), std::move(value));
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        throw failure("The keychain could not be written", outcome);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    // A locked collection reports a removal as done and keeps the entry: it is opened first.
    // Writes need no such step: libsecret refuses them with an error.
    (void)co_await ensureOpen();
    // An entry that the direct road finds in no collection, open or locked, is gone already:
    // the removals that every unlock makes of entries this vault never had end here, without
    // QtKeychain's job (several milliseconds each, one after another on its thread).
    const SecretServiceReader::Answer quick = co_await m_reader.read(m_service, key);
    if (quick.kind == SecretServiceReader::Answer::Kind::absent)
        co_return;
    const Outcome outcome = co_await runJobRetryingOnce(Operation::remove, m_service, std::move(key));
    if (!outcome.finished || (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound))
        throw failure("The keychain entry could not be removed", outcome);
}
