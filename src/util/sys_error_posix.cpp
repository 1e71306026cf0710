#include <cstring>

#include "util/sys_error.hpp"
#include "util/text.hpp"

namespace velto::util {

std::string ErrnoText(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    std::string text = ::strerror_r(err, buf, sizeof buf);
    if (!text.empty()) text[0] = ToLowerAscii(text[0]);
    return text;
}

}  // namespace velto::util
