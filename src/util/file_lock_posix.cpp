#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "util/fd_posix.hpp"
#include "util/file_lock.hpp"
#include "util/interrupt.hpp"
#include "util/sys_error.hpp"

namespace velto::util {
namespace {

// How long to sleep between tries while another process holds the lock:
// short enough that a waiting login goes on at once, long enough not to spin.
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

}  // namespace

Result<FileLock> FileLock::Acquire(const PathInput& path) {
    posix::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return Fail(SysError("open", path.shown(), errno));
    // Tries without blocking, so that an interrupt ends the wait: a blocking
    // flock would resume after the signal handler returns.
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Fail(SysError("lock", path.shown(), errno));
        if (InterruptRequested()) return Fail("interrupted");
        std::this_thread::sleep_for(kRetryInterval);
    }
    return FileLock(fd.release());
}

FileLock::FileLock(int descriptor) : m_descriptor(descriptor) {}

FileLock::FileLock(FileLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock with it.
    if (m_descriptor >= 0) ::close(m_descriptor);
}

}  // namespace velto::util
