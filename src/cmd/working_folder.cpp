#include <system_error>

#include "cmd/options.hpp"
#include "util/sys_error.hpp"

namespace velto::cmd {

// The one place that asks the process where it runs: everything below cmd
// is handed the folder.
Result<std::filesystem::path> ProcessFolder() {
    std::error_code ec;
    auto folder = std::filesystem::current_path(ec);
    if (ec) return Fail(Error(util::ErrnoText(ec.value())).withErrno(ec.value()));
    return folder;
}

Error FolderUnknown(const Error& cause) {
    return Error::Wrap("could not get current working directory", cause);
}

Result<std::filesystem::path> FolderOf(const WorkingFolder& where) {
    auto folder = where();
    if (!folder) return Fail(FolderUnknown(folder.error()));
    return folder;
}

}  // namespace velto::cmd
