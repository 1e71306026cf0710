#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/sys_error.hpp"

namespace velto::util {
namespace {

// Removes the temporary file unless the rename committed it.
class TempFile {
public:
    explicit TempFile(std::string path) : m_path(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!m_committed) ::unlink(m_path.c_str());
    }
    const std::string& path() const { return m_path; }
    void commit() { m_committed = true; }

private:
    std::string m_path;
    bool m_committed = false;
};

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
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

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

    std::string tmpl = path.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return Fail(SysError("open", tmpl, errno));
    FdCloser closer{fd};
    TempFile temp(tmpl);

    if (::fchmod(fd, mode) != 0) return Fail(SysError("chmod", tmpl, errno));
    VELTO_TRY_STATUS(writeAll(fd, bytes, tmpl));
    if (::fsync(fd) != 0) return Fail(SysError("sync", tmpl, errno));
    if (::rename(tmpl.c_str(), path.c_str()) != 0)
        return Fail(SysError("rename", path.string(), errno));
    temp.commit();
    return {};
}

}  // namespace velto::util
