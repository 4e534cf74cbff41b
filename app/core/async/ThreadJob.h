#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// An awaitable that runs work on another thread (through post) and resumes the awaiting
// coroutine on the UI thread, with the work's result or its exception. Used instead of
// awaiting a QFuture, whose watcher can race with a job that finishes at once.
template <typename Result> class ThreadJob {
public:
    using Poster = std::function<void(std::function<void()>)>;

    ThreadJob(Poster post, std::function<Result()> work) : m_post(std::move(post)), m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_post([this, waiting] {
            try {
                if constexpr (std::is_void_v<Result>)
                    m_work();
                else
                    m_value.emplace(m_work());
            } catch (...) {
                m_error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    Result await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*m_value);
    }

private:
    struct Empty {};
    Poster m_post;
    std::function<Result()> m_work;
    std::optional<std::conditional_t<std::is_void_v<Result>, Empty, Result>> m_value;
    std::exception_ptr m_error;
};
