#include "platform/http/worker_pool.hpp"

#include <system_error>

namespace velto::platform {

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(m_mutex);
    m_jobs.push_back(std::move(fn));
    if (m_jobs.size() <= m_idle || m_threads.size() >= m_maxThreads) {
        m_wake.notify_one();
        return;
    }
    try {
        m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Out of threads: the job waits for one of the running workers.
        if (!m_threads.empty()) return;
        // With no worker at all it would wait for ever; serve it here.
        auto job = std::move(m_jobs.back());
        m_jobs.pop_back();
        lock.unlock();
        job();
    }
}

void WorkerPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_shuttingDown; });
        --m_idle;
        if (m_jobs.empty()) return;  // shutting down with nothing left
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void WorkerPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shuttingDown = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (auto& t : threads) t.join();
}

}  // namespace velto::platform
