#pragma once

#include <QCoroTask>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// One operation that many callers wait for. The first caller of join() starts it; every caller
// that arrives while it runs waits for that same run; all of them get its result (a copy each)
// or its exception. Once a run has ended, the next join() starts a new one.
//
// A run keeps itself and its start function alive until it ends, so it finishes (and hands its
// result to whoever still waits) also when the SharedTask, or any caller's task, is gone by then.
template <typename Result> class SharedTask {
public:
    using Start = std::function<QCoro::Task<Result>()>;

    SharedTask() = default;
    SharedTask(SharedTask &&) noexcept = default;
    SharedTask &operator=(SharedTask &&) noexcept = default;
    SharedTask(const SharedTask &) = delete;
    SharedTask &operator=(const SharedTask &) = delete;

    bool isRunning() const { return m_slot && m_slot->running; }

    // Waits for the run in progress, or starts one with `start` (called at once, and kept until
    // the run ends) when none runs.
    QCoro::Task<Result> join(Start start)
    {
        if (!m_slot)
            m_slot = std::make_shared<Slot>();
        std::shared_ptr<Run> run = m_slot->running;
        if (!run) {
            run = std::make_shared<Run>();
            run->slot = m_slot;
            run->start = std::move(start);
            m_slot->running = run;
            (void)run->drive();
        }
        co_await Waiting{run.get()};
        if (run->error)
            std::rethrow_exception(run->error);
        if constexpr (!std::is_void_v<Result>) {
            // A copy: every waiter reads the same result.
            Result result = *run->value;
            co_return result;
        }
    }

private:
    struct Run;
    // Where the run in progress is kept; a run clears it when it ends, unless the SharedTask is
    // gone or started another meanwhile.
    struct Slot {
        std::shared_ptr<Run> running;
    };
    struct Empty {};
    using Value = std::conditional_t<std::is_void_v<Result>, Empty, Result>;

    struct Run : std::enable_shared_from_this<Run> {
        std::weak_ptr<Slot> slot;
        Start start;
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        // Runs detached: it holds on to itself rather than relying on its caller.
        QCoro::Task<void> drive()
        {
            const std::shared_ptr<Run> self = this->shared_from_this();
            try {
                if constexpr (std::is_void_v<Result>) {
                    co_await start();
                    value.emplace();
                } else {
                    value.emplace(co_await start());
                }
            } catch (...) {
                error = std::current_exception();
            }
            if (const auto owner = slot.lock(); owner && owner->running == self)
                owner->running.reset();
            done = true;
            const auto resumed = std::move(waiters);
            waiters.clear();
            for (const auto waiting : resumed)
                waiting.resume();
            start = nullptr;
        }
    };

    // Holds a plain pointer: GCC 12 destroys an awaited temporary twice, so it must own nothing.
    struct Waiting {
        Run *run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> waiting) { run->waiters.push_back(waiting); }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<Slot> m_slot;
};
