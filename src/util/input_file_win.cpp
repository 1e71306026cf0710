#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "util/input_file.hpp"
#include "util/sys_error.hpp"
#include "util/win.hpp"

namespace velto::util {

Result<InputFile> InputFile::OpenPath(const PathInput& path, Open) {
    // Binary mode: the C runtime would otherwise fold CR LF into LF and stop
    // at a Ctrl-Z, and the bytes read would no longer be the file's. Opening
    // a named pipe does not wait on Windows, so both modes are the same.
    int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return Fail(SysError("open", path.shown(), errno));
    return InputFile(fd, path.shown());
}

void InputFile::close() {
    if (m_descriptor >= 0) ::_close(std::exchange(m_descriptor, -1));
}

Result<FileInfo> InputFile::info() const {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(m_descriptor));
    BY_HANDLE_FILE_INFORMATION st{};
    if (h == INVALID_HANDLE_VALUE) return Fail(SysError("stat", m_path, EBADF));
    FileInfo info;
    if (::GetFileType(h) != FILE_TYPE_DISK) return info;  // a pipe or device
    if (!::GetFileInformationByHandle(h, &st))
        return Fail(SysError("stat", m_path, win::LastErrno()));
    info.kind =
        (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
    info.size = (static_cast<std::int64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
    info.permissions = (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                           ? std::filesystem::perms(0444)
                           : std::filesystem::perms(0666);
    std::int64_t ticks = (static_cast<std::int64_t>(st.ftLastWriteTime.dwHighDateTime) << 32) |
                         st.ftLastWriteTime.dwLowDateTime;
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;
    info.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds((ticks - kEpochDifference) * 100)));
    return info;
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
    auto size = static_cast<unsigned>(std::min<std::size_t>(buffer.size(), INT_MAX));
    int n = ::_read(m_descriptor, buffer.data(), size);
    if (n < 0) return Fail(SysError("read", m_path, errno));
    return static_cast<std::size_t>(n);
}

Status InputFile::seek(std::int64_t offset) {
    if (::_lseeki64(m_descriptor, offset, SEEK_SET) < 0)
        return Fail(SysError("seek", m_path, errno));
    return {};
}

}  // namespace velto::util
