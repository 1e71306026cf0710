/*
 * Couples an atomic flag with an eventfd: raise() sets the flag first and then writes to the
 * descriptor, so whoever poll() wakes finds raised() true. Without a descriptor the flag still
 * works, but a sleep then runs its full length before it looks.
 */
#include "platform/http/stop_signal.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace velto::platform {

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (m_fd >= 0) ::close(m_fd);
}

void StopSignal::raise() {
    if (m_raised.exchange(true) || m_fd < 0) return;
    // The counter is never read back, so it stays readable for every waiter.
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_fd, &one, sizeof one);
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) const {
    if (m_fd < 0) {
        std::this_thread::sleep_for(duration);
        return !raised();
    }
    auto until = std::chrono::steady_clock::now() + duration;
    while (!raised()) {
        // Rounded up, as poll() takes whole milliseconds: with 0.4 ms left, rounding down would
        // end the wait early.
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd p{m_fd, POLLIN, 0};
        // A poll() interrupted by a system signal goes round again with the time that is left.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return !raised();
    }
    return false;
}

}  // namespace velto::platform
