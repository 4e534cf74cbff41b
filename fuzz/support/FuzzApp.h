#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

// What every fuzz target shares: one application object for the event loop that coroutines
// resume on, the debug log silenced, and a way to run a task to its end from the fuzzer's
// plain function.
namespace FuzzApp {

// Creates the application once; call from LLVMFuzzerInitialize.
void init();

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Spins the event loop, waiting for events rather than polling, until the task is done.
// An exception from the task is rethrown here.
template <typename T> T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    // The tick bounds every wait: a resumption that is not an event of its own (a timer of the
    // store, a deferred deletion) still gets the loop round again.
    QTimer tick;
    tick.start(5);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void run(QCoro::Task<void> task);

} // namespace FuzzApp

// An invariant of the code under test; a broken one stops the fuzzer like a crash.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                   \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
