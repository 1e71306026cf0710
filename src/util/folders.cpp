#include "util/folders.hpp"

#include <system_error>

#include "util/sys_error.hpp"

namespace velto::util {
namespace {

Error reason(const std::error_code& ec) {
    return Error(ErrnoText(ec.value())).withErrno(ec.value());
}

}  // namespace

// The standard library already asks each system for these two.
Result<std::filesystem::path> TempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return Fail(reason(ec));
    return folder;
}

Result<std::filesystem::path> CurrentFolder() {
    std::error_code ec;
    auto folder = std::filesystem::current_path(ec);
    if (ec) return Fail(reason(ec));
    return folder;
}

}  // namespace velto::util
