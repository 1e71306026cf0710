#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "util/interrupt.hpp"
#include "util/sys_error.hpp"
#include "util/terminal_input.hpp"
#include "util/win.hpp"

namespace velto::util {
namespace {

bool isConsole(HANDLE h, DWORD* mode) {
    return ::GetConsoleMode(h, mode) != 0;
}

}  // namespace

Result<std::size_t> ReadStdin(std::span<char> buffer) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!isConsole(in, &mode)) {
        DWORD n = 0;
        auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        if (::ReadFile(in, buffer.data(), size, &n, nullptr)) return n;
        DWORD code = ::GetLastError();
        if (code == ERROR_BROKEN_PIPE) return 0;  // the writer closed its end
        if (InterruptRequested()) return Fail("interrupted");
        return Fail(SysError("read", "/dev/stdin", win::ErrnoOf(code)));
    }
    // A console hands out UTF-16 whatever its code page; read no more
    // characters than fit the buffer once turned into UTF-8 (three bytes at
    // most for each UTF-16 unit). Wait in short steps first, so that Ctrl-C,
    // which the console delivers to the control handler rather than to the
    // read, ends the wait.
    for (;;) {
        if (InterruptRequested()) return Fail("interrupted");
        DWORD ready = ::WaitForSingleObject(in, 100);
        if (ready == WAIT_OBJECT_0) break;
        if (ready != WAIT_TIMEOUT) return Fail(SysError("read", "/dev/stdin", win::LastErrno()));
    }
    std::wstring wide(std::max<std::size_t>(buffer.size() / 3, 1), L'\0');
    DWORD n = 0;
    if (!::ReadConsoleW(in, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr))
        return Fail(SysError("read", "/dev/stdin", win::LastErrno()));
    if (InterruptRequested()) return Fail("interrupted");
    wide.resize(n);
    // Ctrl-Z at the start of a line is the console's end of input.
    if (!wide.empty() && wide.front() == L'\x1a') return 0;
    std::string text = win::Narrow(wide);
    std::copy(text.begin(), text.end(), buffer.begin());
    return text.size();
}

struct HiddenInput::Saved {
    DWORD mode = 0;
};

Result<HiddenInput> HiddenInput::Start() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    auto saved = std::make_unique<Saved>();
    if (!isConsole(in, &saved->mode))
        return Fail(SysError("tcsetattr", "/dev/stdin", win::LastErrno()));
    // Keep processed input, so Ctrl-C still reaches the control handler.
    DWORD hidden = saved->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
    if (!::SetConsoleMode(in, hidden))
        return Fail(SysError("tcsetattr", "/dev/stdin", win::LastErrno()));
    return HiddenInput(std::move(saved));
}

HiddenInput::HiddenInput(std::unique_ptr<Saved> saved) : m_saved(std::move(saved)) {}
HiddenInput::HiddenInput(HiddenInput&&) noexcept = default;

HiddenInput::~HiddenInput() {
    if (m_saved) ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), m_saved->mode);
}

}  // namespace velto::util
