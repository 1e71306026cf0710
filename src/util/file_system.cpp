#include "util/file_system.hpp"

#include <cerrno>

namespace velto::util {

// Every system's implementation reports absence and existence with the C
// library's numbers, so these two tests are the same everywhere.
bool IsNotFound(const Error& err) {
    return err.sysErrno() == ENOENT;
}

bool IsAlreadyThere(const Error& err) {
    return err.sysErrno() == EEXIST;
}

Result<std::optional<FileInfo>> StatIfPresent(const std::filesystem::path& path) {
    auto info = StatPath(path);
    if (info) return std::optional<FileInfo>(*info);
    if (IsNotFound(info.error())) return std::optional<FileInfo>();
    return Fail(std::move(info).error());
}

}  // namespace velto::util
