#pragma once

// The server's "stop now" flag in a form that poll() can wait on: every wait
// of a connection also watches this descriptor, so a stop request wakes idle
// connections, slow readers and scripted delays at once instead of after their
// timeouts.

#include <atomic>
#include <chrono>

namespace velto::platform {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Raise the signal; safe from any thread, more than once.
    void raise();
    bool raised() const { return m_raised.load(); }
    // The descriptor that turns readable once raised (-1 when the system
    // refused one: waits then end only by their timeouts).
    int fd() const { return m_fd; }
    // Wait for the duration or until raised; false when raised.
    bool sleepFor(std::chrono::milliseconds duration) const;

private:
    int m_fd;
    std::atomic<bool> m_raised{false};
};

}  // namespace velto::platform
