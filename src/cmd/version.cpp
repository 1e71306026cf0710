/*
 * Builds the version command, whose handler writes the full version and a line end to the
 * invocation's own output stream and reports success.
 */
#include "version/version.hpp"
#include "cmd/commands.hpp"

namespace velto::cmd {

std::unique_ptr<cli::Command> NewVersionCommand() {
    auto cmd =
        std::make_unique<cli::Command>("version", "Print the version of velto",
                                       "Display the version information for the velto CLI tool.");
    cmd->setHandler([](const cli::Invocation& inv) {
        inv.streams.out(version::GetFullVersion() + "\n");
        return Status{};
    });
    return cmd;
}

}  // namespace velto::cmd
