#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "util/interrupt.hpp"
#include "util/path_text.hpp"
#include "util/process.hpp"
#include "util/sys_error.hpp"
#include "util/win.hpp"

namespace velto::util {
namespace {

constexpr DWORD kPollMs = 100;

// One word of a command line as CommandLineToArgvW and the C runtime read
// it back: quoted when it holds a blank or a quote, backslashes doubled
// before a quote.
std::wstring quoted(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// This process's environment less the variables `withheld` names, as the
// block CreateProcessW takes: "name=value" entries, each ended by a NUL, and
// one more NUL. Names are compared as Windows compares them, without case;
// the entries for drive folders ("=C:=C:\work") start with "=", which is no
// end of their name.
std::wstring environmentWithout(std::span<const std::string_view> withheld) {
    std::vector<std::wstring> names;
    for (std::string_view name : withheld) names.push_back(win::Widen(name));
    std::wstring block;
    std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> strings(
        ::GetEnvironmentStringsW(), &::FreeEnvironmentStringsW);
    for (const wchar_t* entry = strings.get(); entry && *entry;) {
        const std::wstring_view text(entry);
        const std::wstring_view name = text.substr(0, text.find(L'=', 1));
        const bool hidden = std::any_of(names.begin(), names.end(), [&](const std::wstring& n) {
            return ::CompareStringOrdinal(n.data(), static_cast<int>(n.size()), name.data(),
                                          static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
        });
        if (!hidden) {
            block += text;
            block += L'\0';
        }
        entry += text.size() + 1;
    }
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

bool isExecutableFile(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

struct ChildProcess::Handles {
    win::Handle process;
    win::Handle input;   // the write end of the child's standard input, never written
    win::Handle output;  // the read end of the child's standard output
    std::string program;
    std::string pending;
    int status = -1;
    bool ended = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess::~ChildProcess() {
    if (m_handles) stop();
}

Result<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         std::span<const std::string_view> withheld) {
    auto handles = std::make_unique<Handles>();
    handles->program = PathToUtf8(program);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0))
        return Fail(SysError("start", handles->program, win::LastErrno()));
    win::Handle childIn(inRead);
    handles->input = win::Handle(inWrite);
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0))
        return Fail(SysError("start", handles->program, win::LastErrno()));
    handles->output = win::Handle(outRead);
    win::Handle childOut(outWrite);
    // Only the child's ends are inherited.
    ::SetHandleInformation(handles->input.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(handles->output.get(), HANDLE_FLAG_INHERIT, 0);

    std::wstring line = quoted(program.native());
    for (const auto& arg : args) line += L" " + quoted(win::Widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn.get();
    startup.hStdOutput = childOut.get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::wstring environment = environmentWithout(withheld);
    // A group of its own: the console's Ctrl-C reaches this process alone,
    // which then stops the child in its own time.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          nullptr, &startup, &info))
        return Fail(SysError("start", handles->program, win::LastErrno()));
    ::CloseHandle(info.hThread);
    handles->process = win::Handle(info.hProcess);
    return ChildProcess(std::move(handles));
}

Result<std::optional<std::string>> ChildProcess::readLine() {
    Handles& h = *m_handles;
    for (;;) {
        if (auto line = takeLine(h.pending, false)) return line;
        if (InterruptRequested()) return Fail("interrupted");
        if (!h.output.valid()) return takeLine(h.pending, true);
        // Anonymous pipes cannot be waited on: look whether bytes are there.
        DWORD available = 0;
        if (!::PeekNamedPipe(h.output.get(), nullptr, 0, nullptr, &available, nullptr)) {
            DWORD code = ::GetLastError();
            if (code != ERROR_BROKEN_PIPE)
                return Fail(SysError("read", h.program, win::ErrnoOf(code)));
            h.output.reset();
            continue;
        }
        if (available == 0) {
            ::Sleep(kPollMs / 5);
            continue;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!::ReadFile(h.output.get(), buffer, sizeof buffer, &n, nullptr) || n == 0) {
            h.output.reset();
            continue;
        }
        h.pending.append(buffer, n);
    }
}

bool ChildProcess::running() {
    Handles& h = *m_handles;
    if (h.ended || !h.process.valid()) return false;
    if (::WaitForSingleObject(h.process.get(), 0) != WAIT_OBJECT_0) return true;
    DWORD code = 0;
    ::GetExitCodeProcess(h.process.get(), &code);
    h.status = static_cast<int>(code);
    h.ended = true;
    return false;
}

int ChildProcess::wait() {
    Handles& h = *m_handles;
    if (h.ended || !h.process.valid()) return h.status;
    if (::WaitForSingleObject(h.process.get(), INFINITE) != WAIT_OBJECT_0) return stop();
    DWORD code = 0;
    ::GetExitCodeProcess(h.process.get(), &code);
    h.status = static_cast<int>(code);
    h.ended = true;
    return h.status;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
    Handles& h = *m_handles;
    if (!h.ended && h.process.valid()) {
        // Closing its standard input is the child's request to end (the
        // local platform watches for it); Windows has no gentler signal for
        // a process without a console window of its own.
        h.input.reset();
        if (::WaitForSingleObject(h.process.get(), static_cast<DWORD>(grace.count())) !=
            WAIT_OBJECT_0) {
            ::TerminateProcess(h.process.get(), 1);
            ::WaitForSingleObject(h.process.get(), INFINITE);
            h.status = -1;
        } else {
            DWORD code = 0;
            ::GetExitCodeProcess(h.process.get(), &code);
            h.status = static_cast<int>(code);
        }
        h.ended = true;
    }
    h.input.reset();
    h.output.reset();
    return h.status;
}

int CurrentProcessId() {
    return static_cast<int>(::GetCurrentProcessId());
}

bool ProcessExists(int pid) {
    if (pid <= 0) return false;
    win::Handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                      static_cast<DWORD>(pid)));
    // No such id reads as an invalid parameter; any other refusal is a
    // process this one may not look at.
    if (!process.valid()) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    // A process that has ended stays as long as someone holds a handle to it.
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

Result<std::filesystem::path> ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return Fail(SysError("GetModuleFileName", "velto", win::LastErrno()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramFileName(std::string_view name) {
    return std::string(name) + ".exe";
}

std::optional<std::filesystem::path> FindOnPath(std::string_view name) {
    const wchar_t* path = ::_wgetenv(L"PATH");
    if (!path) return std::nullopt;
    std::wstring_view folders = path;
    const std::wstring file = win::Widen(name);
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(L';', start);
        if (end == std::wstring_view::npos) end = folders.size();
        if (end > start) {
            auto candidate =
                std::filesystem::path(std::wstring(folders.substr(start, end - start))) / file;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

Status OpenUrl(std::string_view url, std::span<const std::string_view> withheld) {
    // The shell's own opener for a URL, the user's default browser, run
    // through rundll32 rather than asked for in this process: ShellExecute
    // takes no environment, and the browser it may start would inherit ours.
    std::wstring system(MAX_PATH, L'\0');
    const UINT n = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (n == 0 || n >= system.size())
        return Fail(SysError("start", "the default browser", win::LastErrno()));
    system.resize(n);
    const std::wstring program = system + L"\\rundll32.exe";
    std::wstring line = quoted(program) + L" url.dll,FileProtocolHandler " + win::Widen(url);
    std::wstring environment = environmentWithout(withheld);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &info))
        return Fail(SysError("start", "the default browser", win::LastErrno()));
    // Nobody waits for it; Windows keeps no record of an ended process once
    // its handles are closed.
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
}

}  // namespace velto::util
