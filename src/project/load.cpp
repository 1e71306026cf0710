#include "project/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "project/settings.hpp"
#include "util/path.hpp"
#include "util/sys_error.hpp"

namespace velto::project {
namespace {

namespace fs = std::filesystem;

// Read the whole file, at most kMaxVeltoYamlSize bytes. Opening does not
// block on a named pipe, and only a regular file is read.
Result<std::string> readCapped(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(util::SysError("open", path.string(), errno));
    util::FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail(util::SysError("stat", path.string(), errno));
    if (S_ISDIR(st.st_mode)) return Fail(util::SysError("read", path.string(), EISDIR));
    if (!S_ISREG(st.st_mode))
        return Fail(fmt::format("read {}: not a regular file", path.string()));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(util::SysError("read", path.string(), errno));
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxVeltoYamlSize)
            return Fail(
                fmt::format("{} is larger than {} MiB", path.string(), kMaxVeltoYamlSize >> 20));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

Status refuseClimbing(std::string_view path, std::string_view key) {
    if (util::IsPathTraversingParent(path))
        return Fail(fmt::format("security error: {} cannot access parent directories", key));
    return {};
}

}  // namespace

Status checkVeltoConfig(VeltoConfig& config) {
    if (config.Service.empty()) return Fail(errors::InvalidConfigError("service", "is required"));
    if (config.Slug.empty()) return Fail(errors::InvalidConfigError("slug", "is required"));
    if (config.DocsPath.empty()) config.DocsPath = kDefaultDocsPath;
    VELTO_TRY_STATUS(refuseClimbing(config.DocsPath, "docsPath"));
    VELTO_TRY_STATUS(refuseClimbing(config.Config.DocsFolder, "docsFolder"));
    VELTO_TRY_STATUS(refuseClimbing(config.Config.ReadmePath, "readmePath"));
    return {};
}

Result<VeltoConfig> loadVeltoYaml() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec)
        return Fail(Error::Wrap("could not get current working directory",
                                Error(util::ErrnoText(ec.value())).withErrno(ec.value())));
    fs::path file = cwd / kVeltoYaml;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return Fail(errors::NoVeltoYamlError());
        return Fail(Error::Wrap("could not check velto.yaml",
                                util::SysError("stat", file.string(), errno)));
    }
    auto bytes = readCapped(file);
    if (!bytes) return Fail(Error::Wrap("could not read velto.yaml", std::move(bytes).error()));
    auto config = parseVeltoYaml(*bytes);
    if (!config) return Fail(Error::Wrap("could not parse velto.yaml", std::move(config).error()));
    VELTO_TRY_STATUS(checkVeltoConfig(*config));
    return config;
}

}  // namespace velto::project
