#include <windows.h>

#include <csignal>

#include "util/interrupt.hpp"

namespace velto::util {
namespace {

// How long the clean-up may still take once the user has asked twice, as on
// the other systems.
constexpr DWORD kCleanUpBoundMs = 5000;
// Windows ends a process this long after a console close at the latest;
// the handler holds on a little less so the clean-up gets what it can.
constexpr DWORD kCloseWaitMs = 4500;

[[noreturn]] void exitNow() {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(err, &mode)) {
        static constexpr char kShowCursor[] = "\x1b[?25h";
        DWORD written = 0;
        ::WriteFile(err, kShowCursor, sizeof kShowCursor - 1, &written, nullptr);
    }
    ::ExitProcess(static_cast<UINT>(128 + InterruptSignal()));
}

// The console calls this on a thread of its own. Ctrl-C and Ctrl-Break ask
// the run to stop like SIGINT; closing the console window, logging off or
// shutting down ask like SIGTERM, and Windows ends the process once the
// handler returns, so the handler waits for the run's clean-up instead.
BOOL WINAPI onControl(DWORD event) {
    int sig = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            sig = SIGINT;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            sig = SIGTERM;
            break;
        default:
            return FALSE;
    }
    int count = RequestInterrupt(sig);
    if (sig == SIGTERM) {
        ::Sleep(kCloseWaitMs);
        exitNow();
    }
    if (count == 2) {
        // This thread is the console's own; sleeping here bounds the clean-up
        // without blocking the run.
        ::Sleep(kCleanUpBoundMs);
        exitNow();
    }
    if (count >= 3) exitNow();
    return TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

}  // namespace velto::util
