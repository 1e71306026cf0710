#pragma once

// Helpers shared by the Windows implementations of util's interfaces. Only
// *_win.cpp files include this header.
//
// The program keeps names as UTF-8 text; Windows takes them as UTF-16 through
// its wide calls, which reach every file name whatever the system's code page.
// Failures are reported with the C library's error numbers, as on POSIX, so
// the callers' tests (IsNotFound, IsAlreadyThere) and texts stay the same.

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace velto::util::win {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
inline std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                          nullptr, nullptr);
    return text;
}

// The C library's number for a Windows error code, for the failures the
// program tells apart or words; anything else reads as an I/O error.
inline int ErrnoOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_OPERATION_ABORTED:
            return EINTR;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

inline int LastErrno() {
    return ErrnoOf(::GetLastError());
}

// Owns a Windows handle and closes it when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    Handle(Handle&& other) noexcept : m_h(std::exchange(other.m_h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_h = std::exchange(other.m_h, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return m_h; }
    // Hand the handle over (or forget one that was closed already).
    HANDLE release() { return std::exchange(m_h, INVALID_HANDLE_VALUE); }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void reset() {
        if (valid()) ::CloseHandle(std::exchange(m_h, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

}  // namespace velto::util::win
