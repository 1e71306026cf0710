#include "util/interrupt.hpp"

#include <atomic>

namespace velto::util {
namespace {

// Both must be lock-free so that setting them is safe inside a signal handler.
std::atomic<bool> g_requested{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool InterruptRequested() {
    return g_requested.load(std::memory_order_acquire);
}

void RequestInterrupt(int signal) {
    int none = 0;
    // Keep the first signal: a second one must not change the exit status.
    g_signal.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
    g_requested.store(true, std::memory_order_release);
}

int InterruptSignal() {
    return g_signal.load(std::memory_order_acquire);
}

void ClearInterrupt() {
    g_signal.store(0, std::memory_order_release);
    g_requested.store(false, std::memory_order_release);
}

}  // namespace velto::util
