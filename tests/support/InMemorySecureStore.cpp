/*
 * Keeps keychain entries in a map and can make each call yield one event-loop turn before
 * answering, fail on demand, or run a hook after a write. Reads and removals are counted while in
 * flight, along with their highest overlap, so tests can see whether callers run them
 * concurrently.
 */
#include "support/InMemorySecureStore.h"

#include <QCoroTimer>
#include <algorithm>
#include <chrono>

namespace {

QCoro::Task<void> nextTurnIf(bool later)
{
    if (later)
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Counts an operation as running from its call to its answer, and the most at once.
struct InFlight {
    int &count;
    // Raises the peak on entry, e.g. two overlapping reads take count and peak to 2; the
    // destructor lowers count when the coroutine ends, even by throwing.
    explicit InFlight(int &counter, int &peak) : count(counter) { peak = std::max(peak, ++count); }
    ~InFlight() { --count; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
};

} // namespace

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key)
{
    InFlight inFlight(m_readsInFlight, m_peakReadsInFlight);
    co_await nextTurnIf(m_answerLater);
    ++m_reads;
    if (m_unavailable || m_failReads || m_failingReads.contains(key))
        throw SecureStoreError("The keychain could not be read");
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemorySecureStore::write(QString key, QString value)
{
    co_await nextTurnIf(m_answerLater);
    if (m_unavailable)
        throw SecureStoreError("The keychain could not be written");
    // With writesUntilFailure at 3, the first two writes succeed and the third throws; at zero no
    // write fails this way.
    if (m_writesUntilFailure > 0 && --m_writesUntilFailure == 0)
        throw SecureStoreError("The keychain could not be written");
    m_writeLog.append(key);
    m_entries.insert(key, value);
    if (m_afterWrite) {
        const auto hook = m_afterWrite;
        hook(key);
    }
    co_return;
}

QCoro::Task<void> InMemorySecureStore::remove(QString key)
{
    InFlight inFlight(m_removalsInFlight, m_peakRemovalsInFlight);
    co_await nextTurnIf(m_answerLater);
    if (m_unavailable)
        throw SecureStoreError("The keychain entry could not be removed");
    if (m_removesUntilFailure > 0 && --m_removesUntilFailure == 0)
        throw SecureStoreError("The keychain entry could not be removed");
    m_entries.remove(key);
    co_return;
}
