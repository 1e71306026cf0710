#pragma once

// Run work over a list of items with a bounded number of worker threads and
// hand every result back to the calling thread.
//
// At most `limit` threads exist at once, whatever the number of items: each
// worker takes the next unclaimed item, runs the work and queues its result.
// The calling thread alone receives the results, one per item, in the order
// they finish, so whatever it builds from them (lists, a progress bar) needs
// no lock.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velto::util {

// Call work(item) for every item on at most `limit` worker threads (at least
// one), and onResult(result) on the calling thread once per item as results
// arrive. Returns after every item's result was handed over and every worker
// has ended. `work` must not throw; it is called concurrently, so it may only
// share read-only state (or state it locks itself).
template <class Item, class Work, class OnResult>
void RunBounded(std::span<const Item> items, std::size_t limit, Work work, OnResult onResult) {
    using R = std::invoke_result_t<Work&, const Item&>;
    if (items.empty()) return;

    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<R> results;

    auto worker = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= items.size()) return;
            R result = work(items[i]);
            {
                std::lock_guard lock(mutex);
                results.push_back(std::move(result));
            }
            ready.notify_one();
        }
    };

    std::size_t count = std::min(std::max<std::size_t>(limit, 1), items.size());
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);

    for (std::size_t received = 0; received < items.size(); ++received) {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !results.empty(); });
        R result = std::move(results.front());
        results.pop_front();
        lock.unlock();
        onResult(std::move(result));
    }
    // The jthreads join here; every worker has already queued its last result.
}

// Call work(i) for every index below `count` on at most `limit` worker
// threads (at least one), and return once all are done. For work that leaves
// its result in place (each index touching only its own slot), so that no
// result travels back: nothing wakes the calling thread until the end, which
// matters for many small items. `work` must not throw.
template <class Work>
void ForEachIndex(std::size_t count, std::size_t limit, Work work) {
    if (count == 0) return;
    std::size_t n = std::min(std::max<std::size_t>(limit, 1), count);
    // Indices are claimed a few at a time: for items of a microsecond or
    // less, threads taking turns at one counter would spend longer passing
    // it between them than working. Small enough that the threads still end
    // together (a few dozen claims each).
    const std::size_t batch = std::clamp<std::size_t>(count / (n * 32), 1, 64);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            const std::size_t first = next.fetch_add(batch, std::memory_order_relaxed);
            if (first >= count) return;
            for (std::size_t i = first; i < std::min(first + batch, count); ++i) work(i);
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(n - 1);
    for (std::size_t t = 1; t < n; ++t) threads.emplace_back(worker);
    // The calling thread works too, rather than only waiting.
    worker();
    // The jthreads join here.
}

// The same for a vector of items.
template <class Item, class Work, class OnResult>
void RunBounded(const std::vector<Item>& items, std::size_t limit, Work work, OnResult onResult) {
    RunBounded(std::span<const Item>(items), limit, std::move(work), std::move(onResult));
}

}  // namespace velto::util
