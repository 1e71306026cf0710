/*
 * Holds an exclusively created file as an open descriptor plus its path, and unlinks that path on
 * destruction unless a rename has succeeded. Writes, mode changes and syncs go through the
 * descriptor, so they must come before close. The rename goes by path and works before or after
 * it.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "util/fd_posix.hpp"
#include "util/sys_error.hpp"
#include "util/temp_file.hpp"

namespace velto::util {

Result<TempFile> TempFile::Create(std::string_view prefix, std::string_view suffix) {
    // mkstemps overwrites the six X's in place, so name becomes the real path; for suffix ".md"
    // the length 3 tells it where they end.
    std::string name = std::string(prefix) + "XXXXXX" + std::string(suffix);
    // mkstemps opens with O_EXCL and mode 0600.
    int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return Fail(SysError("open", name, errno));
    return TempFile(fd, std::move(name));
}

Result<TempFile> TempFile::CreateNamed(std::string path) {
    // O_EXCL refuses a symbolic link in the name's place too.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(SysError("open", path, errno));
    return TempFile(fd, std::move(path));
}

TempFile::TempFile(int descriptor, std::string path)
    : m_descriptor(descriptor), m_path(std::move(path)) {}

// The source is left with descriptor -1 and m_kept true, so its destructor neither closes nor
// unlinks the file now owned here.
TempFile::TempFile(TempFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_path(std::move(other.m_path)),
      m_kept(std::exchange(other.m_kept, true)) {}

TempFile::~TempFile() {
    close();
    if (!m_kept && !m_path.empty()) ::unlink(m_path.c_str());
}

Status TempFile::write(std::string_view bytes) {
    return posix::writeAll(m_descriptor, bytes, m_path);
}

Status TempFile::setPermissions(std::filesystem::perms permissions) {
    if (::fchmod(m_descriptor, static_cast<mode_t>(permissions)) != 0)
        return Fail(SysError("chmod", m_path, errno));
    return {};
}

Status TempFile::sync() {
    if (::fsync(m_descriptor) != 0) return Fail(SysError("sync", m_path, errno));
    return {};
}

void TempFile::close() {
    // Resetting to -1 makes the destructor's later call do nothing.
    if (m_descriptor >= 0) ::close(std::exchange(m_descriptor, -1));
}

Status TempFile::replace(const std::filesystem::path& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return Fail(SysError("rename", target.string(), errno));
    // Set only after success: a failed rename leaves the file to the destructor.
    m_kept = true;
    return {};
}

}  // namespace velto::util
