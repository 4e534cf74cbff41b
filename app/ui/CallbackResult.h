#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <functional>
#include <memory>

// Awaits a value that arrives through a callback (an overlay dialog's answer, a page's result).
// The first call of the callback wins; the waiting coroutine resumes through the event loop.
// Keep the object named while awaiting it: GCC 12 mishandles awaited temporaries.
template <typename T> class CallbackResult {
public:
    std::function<void(T)> callback() const
    {
        auto state = m_state;
        return [state](T value) {
            if (state->done)
                return;
            state->done = true;
            state->value = std::move(value);
            if (auto waiter = std::exchange(state->waiter, {}))
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        };
    }

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> waiting) { m_state->waiter = waiting; }
    T await_resume() { return std::move(m_state->value); }

private:
    struct State {
        bool done = false;
        T value{};
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
