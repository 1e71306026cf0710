/*
 * Builds the whole velto command tree and runs it on the process's arguments. Execute turns argv
 * into words, and Run makes a fresh tree for them and hands it to the parser, so no option value
 * carries over from one run to the next.
 */
#include "cmd/root.hpp"

#include "cli/builtin.hpp"
#include "cli/execute.hpp"
#include "cmd/commands.hpp"
#include "cmd/options.hpp"
#include "util/arguments.hpp"
#include "version/version.hpp"

namespace velto::cmd {
namespace {

constexpr const char* kRootLong =
    "VeltoDocs CLI tool for interacting with the VeltoDocs API. \n"
    "Use this tool to manage your documentation, authenticate, and perform\n"
    "various operations with your VeltoDocs account.";

// --version wins; without it, a bare velto prints its help and succeeds.
Status runRoot(const RootOptions& options, const cli::Invocation& inv) {
    if (options.version) {
        inv.streams.out(version::GetFullVersion() + "\n");
        return {};
    }
    inv.printHelp();
    return {};
}

}  // namespace

cli::Handler PrintHelpHandler() {
    return [](const cli::Invocation& inv) {
        inv.printHelp();
        return Status{};
    };
}

std::unique_ptr<cli::Command> NewRootCommand(const WorkingFolder& where) {
    auto root = std::make_unique<cli::Command>("velto", "VeltoDocs CLI tool", kRootLong);
    // Shared with the handler, which keeps the flag's target alive after this function returns.
    auto options = std::make_shared<RootOptions>();
    root->addFlag(
        cli::BoolFlag("version", 'v', &options->version, false, "Print the version of velto"));
    root->setHandler([options](const cli::Invocation& inv) { return runRoot(*options, inv); });
    root->addCommand(NewAuthCommand());
    root->addCommand(NewDocsCommand(where));
    root->addCommand(NewSpecCommand(where));
    root->addCommand(NewVersionCommand());
    cli::AddHelpCommand(*root);
    cli::AddCompletionCommand(*root);
    return root;
}

Status Run(const std::vector<std::string>& words, const cli::Streams& streams, int* exitStatus,
           const WorkingFolder& where) {
    auto root = NewRootCommand(where);
    return cli::Execute(*root, words, streams, exitStatus);
}

Status Execute(int argc, char** argv, int& exitStatus) {
    std::vector<std::string> words = util::CommandLineArguments(argc, argv);
    // Drops the program's name, so "velto docs init" becomes docs, init. The test covers an empty
    // argument list.
    if (!words.empty()) words.erase(words.begin());
    // Set first, so the caller has a defined status even if nothing below writes one.
    exitStatus = 0;
    return Run(words, cli::ConsoleStreams(), &exitStatus);
}

}  // namespace velto::cmd
