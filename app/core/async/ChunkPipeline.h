#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Hands chunks of work from the thread that makes them to consumer threads of its own, so that
// making and consuming run side by side. Each chunk goes to one consumer; with more than one,
// chunks are consumed at the same time and in no fixed order, so consume must guard what it
// shares. At most `depth` chunks wait: slow consumers hold the maker back instead of letting the
// chunks pile up.
//
// Threads of its own rather than the shared pool's: the maker waits for the consumers, and a
// pool whose threads all wait on the maker would never run them.
template <typename Chunk> class ChunkPipeline {
public:
    explicit ChunkPipeline(std::function<void(Chunk &&)> consume, int consumers = 1, std::size_t depth = 4)
        : m_consume(std::move(consume)), m_depth(depth)
    {
        for (int i = 0; i < std::max(consumers, 1); ++i)
            m_threads.emplace_back([this] { run(); });
    }
    // Unfinished (the maker failed): the chunks not yet taken are dropped.
    ~ChunkPipeline() { stop(false); }
    ChunkPipeline(const ChunkPipeline &) = delete;
    ChunkPipeline &operator=(const ChunkPipeline &) = delete;

    // Waits while `depth` chunks are waiting. After the consumer failed, the chunk is dropped:
    // finish() reports that failure.
    void push(Chunk chunk)
    {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_queue.size() < m_depth || m_failure; });
        if (m_failure)
            return;
        m_queue.push_back(std::move(chunk));
        m_ready.notify_one();
    }

    // Returns once every chunk is consumed; rethrows what the consumer threw.
    void finish()
    {
        stop(true);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    void stop(bool drain)
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            if (!drain)
                m_queue.clear();
        }
        m_ready.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    void run()
    {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                if (m_queue.empty())
                    return;
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_space.notify_one();
            try {
                m_consume(std::move(chunk));
            } catch (...) {
                std::lock_guard lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
                m_queue.clear();
                m_closed = true;
                m_space.notify_all();
                m_ready.notify_all();
                return;
            }
        }
    }

    std::function<void(Chunk &&)> m_consume;
    const std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<Chunk> m_queue;
    bool m_closed = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_threads;
};
