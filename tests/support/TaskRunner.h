/*
 * Drives a QCoro task from synchronous test code. A wrapper coroutine awaits it, stores its value
 * or exception and sets a flag, while qWaitFor spins the event loop until the flag is set or the
 * timeout passes.
 */
#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <optional>

// Runs a coroutine to completion from a plain test function, spinning the event loop meanwhile.
// Exceptions thrown by the task are rethrown here.
namespace TaskRunner {

template <typename T> T run(QCoro::Task<T> task, int timeoutMs = 30000)
{
    // An optional holds the value, so T needs no default constructor.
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
    (void)QTest::qWaitFor([&] { return done; }, timeoutMs);
    // The task's own exception is rethrown before the timeout check; a task still running at the
    // timeout raises runtime_error instead.
    if (error)
        std::rethrow_exception(error);
    if (!done)
        throw std::runtime_error("task did not finish in time");
    return std::move(*result);
}

inline void run(QCoro::Task<void> task, int timeoutMs = 30000)
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = wrapper();
    (void)QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    if (!done)
        throw std::runtime_error("task did not finish in time");
}

} // namespace TaskRunner
