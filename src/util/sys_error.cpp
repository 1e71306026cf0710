/*
 * Joins operation, path and reason into one message and attaches the errno value.
 */
#include "util/sys_error.hpp"

#include <fmt/format.h>

namespace velto::util {

Error SysError(std::string_view op, std::string_view path, int err) {
    return Error(fmt::format("{} {}: {}", op, path, ErrnoText(err))).withErrno(err);
}

}  // namespace velto::util
