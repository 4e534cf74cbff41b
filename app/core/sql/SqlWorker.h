#pragma once

#include "core/async/ThreadJob.h"

#include <functional>

// The one background worker of the SQL layer: a thread with an event loop, started on first
// use and kept for the whole run, so every statement of every connection runs on it in order.
class SqlWorker {
public:
    // Runs job on the worker thread.
    static void post(std::function<void()> job);
};

// Awaits work() run on the SQL worker; resumes on the UI thread.
template <typename Result> ThreadJob<Result> SqlJob(std::function<Result()> work)
{
    return ThreadJob<Result>(&SqlWorker::post, std::move(work));
}
