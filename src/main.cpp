#include "cmd/root.hpp"
#include "console/console.hpp"
#include "errors/errors.hpp"
#include "util/interrupt.hpp"
#include "version/version.hpp"

int main(int argc, char** argv) {
    velto::version::Stamp();
    velto::console::Init();
    velto::util::InstallInterruptHandlers();
    auto result = velto::cmd::Execute(argc, argv);
    if (!result) velto::errors::Print(result.error());
    if (int sig = velto::util::InterruptSignal(); sig != 0) return 128 + sig;
    return result ? 0 : 1;
}
