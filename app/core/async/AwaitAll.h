#pragma once

#include <QCoroTask>
#include <exception>
#include <utility>
#include <vector>

// Waits for tasks that were started together (a QCoro task runs from its call up to its first
// suspension, so calling them one after another puts them all in flight) and gives their
// results in the order given. Every task is awaited to its end, also after one has failed, so
// that none outlives what it works on; the first failure in that order is then raised, the
// same one that awaiting them one after another would raise.
template <typename Result> QCoro::Task<std::vector<Result>> awaitAll(std::vector<QCoro::Task<Result>> tasks)
{
    std::vector<Result> results;
    results.reserve(tasks.size());
    std::exception_ptr firstError;
    for (QCoro::Task<Result> &task : tasks) {
        try {
            Result result = co_await std::move(task);
            results.push_back(std::move(result));
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return results;
}

// The same for tasks without a result.
inline QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr firstError;
    for (QCoro::Task<void> &task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}
