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

// Terminals here take UTF-8 and escape sequences as they are.
void PrepareTerminal() {}

bool RunsOnWindows() {
    return false;
}

bool UnderWindowsTerminal() {
    return false;
}

// Only the Windows Terminal erasure needs the width.
std::size_t TerminalColumns() {
    return 0;
}

}  // namespace velto::console
