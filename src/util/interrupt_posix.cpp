#include <unistd.h>

#include <csignal>

#include "util/interrupt.hpp"

namespace velto::util {
namespace {

// How long the clean-up may still take once the user has asked twice: long
// enough for the lock release and the removal of temporary files on a
// healthy connection, short enough that nobody reaches for kill -9.
constexpr unsigned kCleanUpBoundSeconds = 5;

// Leave at once, with the cursor shown in case a spinner had hidden it.
[[noreturn]] void exitNow() {
    static constexpr char kShowCursor[] = "\x1b[?25h";
    if (::isatty(STDERR_FILENO)) (void)!::write(STDERR_FILENO, kShowCursor, sizeof kShowCursor - 1);
    ::_exit(128 + InterruptSignal());
}

// The first signal asks the run to stop: transfers in flight abort, and the
// run unwinds through its clean-up (the service lock is released, temporary
// files are removed, the cursor comes back). Leaving at the second one would
// skip exactly that clean-up and leave the service locked, so the second one
// only bounds it with an alarm; the third one means the user will not wait.
void onSignal(int sig) {
    int count = RequestInterrupt(sig);
    if (count == 2) ::alarm(kCleanUpBoundSeconds);
    if (count >= 3) exitNow();
}

void onCleanUpBound(int) {
    exitNow();
}

void route(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for input returns at once.
    action.sa_flags = 0;
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
    route(SIGINT, onSignal);
    route(SIGTERM, onSignal);
    // A closed terminal (or an SSH session that dropped) is a request to stop
    // like any other, not a reason to leave the service locked.
    route(SIGHUP, onSignal);
    route(SIGALRM, onCleanUpBound);
    // `velto docs publish | head`: once the reader is gone, writes fail with
    // an error that the console ignores, and the run goes on to its end.
    route(SIGPIPE, SIG_IGN);
}

}  // namespace velto::util
