// POSIX terminal services of the console module.
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.hpp"

namespace velto::console {
namespace {

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void WriteOut(std::string_view bytes) {
    writeAll(STDOUT_FILENO, bytes);
}
void WriteErr(std::string_view bytes) {
    writeAll(STDERR_FILENO, bytes);
}

bool IsStdoutTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool IsStdinTerminal() {
    termios mode{};
    return ::tcgetattr(STDIN_FILENO, &mode) == 0;
}

}  // namespace velto::console
