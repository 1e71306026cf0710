#include <unistd.h>

#include <csignal>

#include "util/interrupt.hpp"

namespace velto::util {
namespace {

// The first Ctrl-C (or SIGTERM) asks the run to stop: transfers in flight
// abort, and the run unwinds through its clean-up (the service lock is still
// released, temporary files are removed, the cursor comes back). A second one
// means the user will not wait for that: leave at once, with the cursor shown
// in case a spinner had hidden it.
void onSignal(int sig) {
    if (InterruptRequested()) {
        static constexpr char kShowCursor[] = "\x1b[?25h";
        if (::isatty(STDERR_FILENO))
            (void)!::write(STDERR_FILENO, kShowCursor, sizeof kShowCursor - 1);
        ::_exit(128 + sig);
    }
    RequestInterrupt(sig);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for input returns at once.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace velto::util
