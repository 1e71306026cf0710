#pragma once

// File descriptor helpers shared by the POSIX implementations of util's
// interfaces. Only *_posix.cpp files include this header.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "util/file_system.hpp"
#include "util/sys_error.hpp"

namespace velto::util::posix {

// Owns a file descriptor and closes it when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hand the descriptor over to a new owner.
    int release() { return std::exchange(m_fd, -1); }
    // Close now; the close's own failure is ignored, as after a failure
    // nothing useful could be done with it.
    void reset() {
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    }
    // Close now and report the close's failure (buffered writes can fail here).
    Status close(const std::string& path) {
        if (::close(std::exchange(m_fd, -1)) != 0) return Fail(SysError("close", path, errno));
        return {};
    }

private:
    int m_fd = -1;
};

// Write every byte, going on after interrupted or partial writes.
inline Status writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(SysError("write", path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The portable facts of a stat record.
inline FileInfo toFileInfo(const struct stat& st) {
    FileInfo info;
    if (S_ISREG(st.st_mode))
        info.kind = FileKind::Regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = FileKind::Folder;
    else if (S_ISLNK(st.st_mode))
        info.kind = FileKind::Link;
    info.size = static_cast<std::int64_t>(st.st_size);
    info.permissions = static_cast<std::filesystem::perms>(st.st_mode & 07777);
    auto sinceEpoch =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    info.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
    FileIdentity& id = info.identity.emplace();
    id.size = info.size;
    id.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    id.changedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    id.changedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.file = static_cast<std::uint64_t>(st.st_ino);
    return info;
}

}  // namespace velto::util::posix
