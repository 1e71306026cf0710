#include <cstring>

#include "util/sys_error.hpp"
#include "util/text.hpp"

namespace velto::util {

std::string ErrnoText(int err) {
    // The C runtime's texts for the numbers the program reports match the
    // other systems' ("No such file or directory", "Permission denied").
    // strerror's buffer is per thread in the Windows C runtime.
    std::string text = std::strerror(err);
    if (!text.empty()) text[0] = ToLowerAscii(text[0]);
    return text;
}

}  // namespace velto::util
