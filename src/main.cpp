#include "cmd/root.hpp"
#include "console/console.hpp"
#include "errors/errors.hpp"
#include "util/interrupt.hpp"
#include "version/version.hpp"

int main(int argc, char** argv) {
    // Before anything else: a job stopped in its first milliseconds must
    // still end through the handlers (the JSON report, the exit status).
    velto::util::InstallInterruptHandlers();
    velto::version::Stamp();
    velto::console::Init();
    int exitStatus = 0;
    auto result = velto::cmd::Execute(argc, argv, exitStatus);
    if (!result) velto::errors::Print(result.error());
    if (int sig = velto::util::InterruptSignal(); sig != 0) return 128 + sig;
    // A failure exits 1 unless the command chose a status of its own (a
    // lock refusal under --exit-code).
    if (!result) return exitStatus != 0 ? exitStatus : 1;
    return exitStatus;
}
