#pragma once

// The server's task queue: one worker thread per open connection, started on
// demand up to a ceiling. A fixed small pool lets a few clients that open
// connections and send nothing hold every worker; threads that wait in poll()
// cost little, so the ceiling is set high and connections beyond it wait in
// the queue for a worker to come free.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace velto::platform {

class WorkerPool final : public httplib::TaskQueue {
public:
    explicit WorkerPool(std::size_t maxThreads) : m_maxThreads(maxThreads) {}
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    // Run what is queued, then join every worker.
    void shutdown() override;

private:
    void work();

    std::size_t m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_shuttingDown = false;
};

}  // namespace velto::platform
