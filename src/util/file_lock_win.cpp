#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "util/file_lock.hpp"
#include "util/interrupt.hpp"
#include "util/path_text.hpp"
#include "util/sys_error.hpp"
#include "util/win.hpp"

namespace velto::util {
namespace {

// How long to sleep between tries while another process holds the lock.
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

}  // namespace

Result<FileLock> FileLock::Acquire(const PathInput& path) {
    int fd =
        ::_wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return Fail(SysError("open", path.shown(), errno));
    FileLock lock(fd);  // closes the file on every way out below
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    // Tries without blocking, so that an interrupt ends the wait.
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return lock;
        DWORD code = ::GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
            return Fail(SysError("lock", path.shown(), win::ErrnoOf(code)));
        if (InterruptRequested()) return Fail("interrupted");
        std::this_thread::sleep_for(kRetryInterval);
    }
}

FileLock::FileLock(int descriptor) : m_descriptor(descriptor) {}

FileLock::FileLock(FileLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

FileLock::~FileLock() {
    // Closing the file releases the lock with it.
    if (m_descriptor >= 0) ::_close(m_descriptor);
}

}  // namespace velto::util
