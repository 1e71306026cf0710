#include "publish/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/sys_error.hpp"

namespace velto::publish {

Result<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(util::SysError("open", path, errno));
    util::FdCloser closer{fd};

    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(util::SysError("read", path, errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

Result<std::string> currentFolder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return Fail(Error("getwd: " + util::ErrnoText(ec.value())).withErrno(ec.value()));
    return cwd.string();
}

}  // namespace velto::publish
