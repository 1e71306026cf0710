/*
 * Backs InputFile with a POSIX descriptor: OpenPath obtains it, info, read and seek use it, and
 * failures carry errno with the shown path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/fd_posix.hpp"
#include "util/input_file.hpp"
#include "util/sys_error.hpp"

namespace velto::util {

Result<InputFile> InputFile::OpenPath(const PathInput& path, Open mode) {
    int flags = O_RDONLY | O_CLOEXEC;
    // A named pipe without a writer then opens at once, letting OpenSeenRegular inspect and refuse
    // it.
    if (mode == Open::NonBlocking) flags |= O_NONBLOCK;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return Fail(SysError("open", path.shown(), errno));
    return InputFile(fd, path.shown());
}

void InputFile::close() {
    // Leaving -1 behind makes a repeated close harmless, even if the system has reused the number.
    if (m_descriptor >= 0) ::close(std::exchange(m_descriptor, -1));
}

Result<FileInfo> InputFile::info() const {
    struct stat st {};
    if (::fstat(m_descriptor, &st) != 0) return Fail(SysError("stat", m_path, errno));
    return posix::toFileInfo(st);
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::read(m_descriptor, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // The interrupt handlers are installed without SA_RESTART, so a signal can end a waiting
        // read with EINTR.
        if (errno != EINTR) return Fail(SysError("read", m_path, errno));
    }
}

Status InputFile::seek(std::int64_t offset) {
    if (::lseek(m_descriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
        return Fail(SysError("seek", m_path, errno));
    return {};
}

}  // namespace velto::util
