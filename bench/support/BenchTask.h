/*
 * Drives a QCoro task to its end from plain code with a local event loop; an exception thrown by
 * the task is rethrown to the caller.
 */
#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>

// Runs a coroutine to completion from a benchmark body, spinning the event loop meanwhile.
namespace BenchTask {

template <typename T> T run(QCoro::Task<T> task)
{
    QEventLoop loop;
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
        loop.quit();
    };
    auto running = wrapper();
    // A task that finished without suspending already called quit, which a loop started afterwards
    // would ignore, so exec is skipped.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(QCoro::Task<void> task)
{
    // The templated run needs a value to hold, so the void task is wrapped in one returning true.
    auto wrapped = [&]() -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    (void)run(wrapped());
}

} // namespace BenchTask
