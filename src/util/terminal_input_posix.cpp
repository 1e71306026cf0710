/*
 * Reads standard input one read call at a time, and turns terminal echo off while a HiddenInput
 * lives. Start saves the current mode, applies a changed copy and hands the saved one to the
 * object, whose destructor restores it.
 */
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "util/sys_error.hpp"
#include "util/terminal_input.hpp"

namespace velto::util {

Result<std::size_t> ReadStdin(std::span<char> buffer) {
    ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) return Fail("interrupted");
    return Fail(SysError("read", "/dev/stdin", errno));
}

struct HiddenInput::Saved {
    termios mode{};
};

Result<HiddenInput> HiddenInput::Start() {
    auto saved = std::make_unique<Saved>();
    if (::tcgetattr(STDIN_FILENO, &saved->mode) != 0)
        return Fail(SysError("tcsetattr", "/dev/stdin", errno));
    termios raw = saved->mode;
    // ISIG is not touched, so Ctrl-C acts as before.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    // Without ICANON, these two make read wait for one byte with no time limit.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return Fail(SysError("tcsetattr", "/dev/stdin", errno));
    return HiddenInput(std::move(saved));
}

HiddenInput::HiddenInput(std::unique_ptr<Saved> saved) : m_saved(std::move(saved)) {}
HiddenInput::HiddenInput(HiddenInput&&) noexcept = default;

HiddenInput::~HiddenInput() {
    // Null after a move, so only the final owner restores the mode.
    if (m_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->mode);
}

}  // namespace velto::util
