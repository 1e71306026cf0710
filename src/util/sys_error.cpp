#include "util/sys_error.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

namespace velto::util {

std::string ErrnoText(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    std::string text = ::strerror_r(err, buf, sizeof buf);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

Error SysError(std::string_view op, std::string_view path, int err) {
    return Error(fmt::format("{} {}: {}", op, path, ErrnoText(err))).withErrno(err);
}

}  // namespace velto::util
