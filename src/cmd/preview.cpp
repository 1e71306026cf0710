#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/display.hpp"
#include "cmd/options.hpp"
#include "console/console.hpp"
#include "preview/preview.hpp"
#include "util/interrupt.hpp"

namespace velto::cmd {
namespace {

Result<int> parsePort(std::string_view text) {
    if (text.empty()) return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || port > 65535) {
            port = -1;
            break;
        }
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return Fail(
            fmt::format("invalid argument \"{}\" for \"--port\" flag: must be a port "
                        "number from 1 to 65535",
                        text));
    return port;
}

}  // namespace

Status runDocsPreview(const PreviewOptions& options, const WorkingFolder& where) {
    VELTO_TRY(port, parsePort(options.port));
    VELTO_TRY(display, CheckDisplay(options.display));
    VELTO_TRY(folder, FolderOf(where));
    auto ran = preview::RunPreview({folder, port, options.open, display});
    // Ctrl-C is how a preview ends: the server is stopped and its data gone
    // by now, which is no error (the exit status still tells of the signal).
    if (!ran && util::InterruptRequested()) {
        if (!display.quiet) console::PrintInfo("Preview stopped");
        return {};
    }
    return ran;
}

std::unique_ptr<cli::Command> NewDocsPreviewCommand(const WorkingFolder& where,
                                                    std::shared_ptr<PreviewOptions> options) {
    auto cmd = std::make_unique<cli::Command>(
        "preview", "Preview the documentation as readers will see it",
        "Publish the documentation to a velto-platform of its own on this machine and show it\n"
        "as readers will see it, then publish it again whenever a page, the README, an asset,\n"
        "the OpenAPI file or velto.yaml changes; open pages reload themselves. The publish is\n"
        "the one 'velto docs publish' makes, so what the preview shows is what a publish sends.\n"
        "\n"
        "velto-platform is looked for beside velto and on PATH. It runs on a loopback port with\n"
        "a temporary data folder and a token of its own: your stored tokens and the hosted\n"
        "platform are never used. Press Ctrl-C to stop it; its data is removed.");
    if (!options) options = std::make_shared<PreviewOptions>();
    PreviewOptions& f = *options;
    cmd->addFlag(cli::TextFlag("port", '\0', &f.port, "",
                               "Port for the preview on 127.0.0.1 (default: any free port)"));
    cmd->addFlag(
        cli::BoolFlag("open", '\0', &f.open, false, "Open the reader view in the browser"));
    AddQuietFlag(*cmd, f.display);
    AddProgressFlag(*cmd, f.display);
    cmd->setArgs(cli::ArgsRule::None());
    // A preview fails for the project or the machine (no platform program,
    // a port in use), which its usage text does not help with; a --port
    // value it refuses is the one usage error and says so.
    cmd->setHandlerErrorsShowUsage(false);
    cmd->setHandler([options, where](const cli::Invocation& call) -> Status {
        if (auto port = parsePort(options->port); !port)
            return call.usageError(std::move(port).error());
        if (auto display = CheckDisplay(options->display); !display)
            return call.usageError(std::move(display).error());
        return runDocsPreview(*options, where);
    });
    return cmd;
}

}  // namespace velto::cmd
