#include "publish/read_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "util/sys_error.hpp"

namespace velto::publish {

Result<std::string> readWholeFile(const std::string& path) {
    // Non-blocking, so a named pipe that happens to end in ".md" cannot hang
    // the walk waiting for a writer; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(util::SysError("open", path, errno));
    util::FdCloser closer{fd};

    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(util::SysError("stat", path, errno));
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return Fail(fmt::format("read {}: not a regular file", path));
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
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
