// Windows console services of the console module.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "console/console.hpp"

namespace velto::console {
namespace {

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

std::wstring widen(std::string_view text) {
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A console gets UTF-16, which it shows right whatever its code page; a file
// or pipe gets the UTF-8 bytes unchanged.
void writeAll(DWORD which, std::string_view bytes) {
    if (bytes.empty()) return;
    HANDLE h = ::GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
    if (isConsole(h)) {
        std::wstring wide = widen(bytes);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD n = 0;
            if (!::WriteConsoleW(h, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) ||
                n == 0)
                return;
            rest.remove_prefix(n);
        }
        return;
    }
    while (!bytes.empty()) {
        DWORD n = 0;
        auto chunk = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
        if (!::WriteFile(h, bytes.data(), chunk, &n, nullptr) || n == 0) return;
        bytes.remove_prefix(n);
    }
}

void enableEscapes(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    DWORD mode = 0;
    if (!::GetConsoleMode(h, &mode)) return;
    ::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

void WriteOut(std::string_view bytes) {
    writeAll(STD_OUTPUT_HANDLE, bytes);
}
void WriteErr(std::string_view bytes) {
    writeAll(STD_ERROR_HANDLE, bytes);
}

bool IsStdoutTerminal() {
    return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

bool IsStdinTerminal() {
    return isConsole(::GetStdHandle(STD_INPUT_HANDLE));
}

void PrepareTerminal() {
    // The code page matters to what other programs in the same console read
    // back; our own writes to a console are UTF-16 already.
    ::SetConsoleOutputCP(CP_UTF8);
    enableEscapes(STD_OUTPUT_HANDLE);
    enableEscapes(STD_ERROR_HANDLE);
}

bool RunsOnWindows() {
    return true;
}

bool UnderWindowsTerminal() {
    const char* session = std::getenv("WT_SESSION");
    return session && *session;
}

std::size_t TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return static_cast<std::size_t>(info.dwSize.X);
}

}  // namespace velto::console
