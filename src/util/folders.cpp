#include "util/folders.hpp"

#include <system_error>

#include "util/sys_error.hpp"

namespace velto::util {
namespace {

Error reason(const std::error_code& ec) {
    return Error(ErrnoText(ec.value())).withErrno(ec.value());
}

}  // namespace

// The standard library already asks each system for this one.
Result<std::filesystem::path> TempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return Fail(reason(ec));
    return folder;
}

}  // namespace velto::util
