#include <unistd.h>
#include <csignal>

#include "cmd/root.hpp"
#include "console/console.hpp"
#include "errors/errors.hpp"
#include "util/interrupt.hpp"
#include "version/version.hpp"

namespace {

// The first Ctrl-C (or SIGTERM) asks the run to stop: transfers in flight
// abort, and the run unwinds through its clean-up (the service lock is still
// released, temporary files are removed, the cursor comes back). A second one
// means the user will not wait for that: leave at once.
void onSignal(int sig) {
    if (velto::util::InterruptRequested()) {
        static constexpr char kShowCursor[] = "\x1b[?25h";
        if (::isatty(STDERR_FILENO))
            (void)!::write(STDERR_FILENO, kShowCursor, sizeof kShowCursor - 1);
        ::_exit(128 + sig);
    }
    velto::util::RequestInterrupt(sig);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for input returns at once.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    velto::version::Stamp();
    velto::console::Init();
    installSignalHandlers();
    auto result = velto::cmd::Execute(argc, argv);
    if (!result) velto::errors::Print(result.error());
    if (int sig = velto::util::InterruptSignal(); sig != 0) return 128 + sig;
    return result ? 0 : 1;
}
