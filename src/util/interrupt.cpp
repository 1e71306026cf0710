#include "util/interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace velto::util {
namespace {

// Both must be lock-free so that setting them is safe inside a signal handler.
std::atomic<int> g_count{0};
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool InterruptRequested() {
    return g_count.load(std::memory_order_acquire) > 0;
}

int RequestInterrupt(int signal) {
    int none = 0;
    // Keep the first signal: a later one must not change the exit status.
    g_signal.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
    return g_count.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int InterruptSignal() {
    return g_signal.load(std::memory_order_acquire);
}

bool SleepUnlessInterrupted(std::chrono::milliseconds duration) {
    // Short naps keep Ctrl-C responsive without a wake-up channel per
    // system: a signal handler may only set the flag.
    constexpr std::chrono::milliseconds kNap(50);
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (InterruptRequested()) return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kNap));
    }
}

void ClearInterrupt() {
    g_signal.store(0, std::memory_order_release);
    g_count.store(0, std::memory_order_release);
}

}  // namespace velto::util
