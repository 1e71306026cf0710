/*
 * Checks query escaping against a table, then the two helpers that spread work over a limited
 * number of threads. The concurrency tests count calls inside the worker with atomics and record
 * the peak, then compare both with the item count and the limit once the helper has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "api/query.hpp"
#include "util/bounded_pool.hpp"

namespace velto {
namespace {

// A space becomes "+", so a literal "+" has to become "%2B". Text is escaped byte by byte: the two
// UTF-8 bytes of "é" give two escapes.
TEST(QueryEscape, KeepsUnreservedAndEscapesEverythingElse) {
    struct {
        std::string_view in, out;
    } cases[] = {
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"a b.png", "a+b.png"},
        {"img/c.png", "img%2Fc.png"},
        {"a&b=c+d%e?#", "a%26b%3Dc%2Bd%25e%3F%23"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"\\:@!*'()", "%5C%3A%40%21%2A%27%28%29"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(api::QueryEscape(c.in), c.out) << c.in;
}

TEST(RunBounded, OneResultPerItemWithBoundedWorkers) {
    std::vector<int> items(100);
    for (int i = 0; i < 100; ++i) items[i] = i;
    std::atomic<int> running{0}, peak{0};
    std::mutex idsMutex;
    std::set<std::thread::id> workers;
    std::multiset<int> results;
    const auto caller = std::this_thread::get_id();

    util::RunBounded(
        items, 7,
        [&](const int& item) {
            int now = ++running;
            // Stores a new peak unless another worker has recorded one as high; a failed exchange
            // refreshes seen.
            for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
            {
                std::lock_guard lock(idsMutex);
                workers.insert(std::this_thread::get_id());
            }
            // Holds the item long enough for workers to overlap; otherwise the peak might stay low
            // and prove little.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            return item * 2;
        },
        [&](int result) {
            // Results arrive on the calling thread, which is why the multiset needs no lock.
            EXPECT_EQ(std::this_thread::get_id(), caller);
            results.insert(result);
        });

    EXPECT_EQ(results.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(results.count(i * 2), 1u);
    EXPECT_LE(peak.load(), 7);
    EXPECT_LE(workers.size(), 7u);
}

TEST(RunBounded, NoItemsNoCalls) {
    std::vector<int> none;
    int calls = 0;
    util::RunBounded(
        none, 10, [&](const int&) { return ++calls; }, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ForEachIndex, EveryIndexOnceOnBoundedThreads) {
    // One thread, a few, and more threads than the 40 items.
    for (std::size_t limit : {1u, 3u, 50u}) {
        std::vector<std::atomic<int>> visits(40);
        std::atomic<int> running{0}, peak{0};
        util::ForEachIndex(visits.size(), limit, [&](std::size_t i) {
            int now = ++running;
            for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++visits[i];
            --running;
        });
        for (std::size_t i = 0; i < visits.size(); ++i)
            EXPECT_EQ(visits[i], 1) << limit << " " << i;
        EXPECT_LE(static_cast<std::size_t>(peak.load()), limit);
    }
    int calls = 0;
    util::ForEachIndex(0, 4, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// Many small items are claimed several at a time; every index is still
// visited once, the last short batch included.
TEST(ForEachIndex, ManyItemsEachOnce) {
    // 4099 and 20011 are primes, so equal batches of several items cannot cover them exactly.
    for (std::size_t count : {1000u, 4099u, 20011u}) {
        for (std::size_t limit : {1u, 2u, 3u}) {
            std::vector<std::atomic<int>> visits(count);
            util::ForEachIndex(count, limit, [&](std::size_t i) { ++visits[i]; });
            // Counts the wrong entries first, so a failure prints one line rather than thousands.
            std::size_t wrong = 0;
            for (const auto& v : visits) wrong += v != 1;
            EXPECT_EQ(wrong, 0u) << count << " items on " << limit;
        }
    }
}

}  // namespace
}  // namespace velto
