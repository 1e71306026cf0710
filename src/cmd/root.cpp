#include "cmd/root.hpp"

#include "cli/builtin.hpp"
#include "cli/execute.hpp"
#include "cmd/commands.hpp"
#include "cmd/flags.hpp"
#include "util/arguments.hpp"
#include "version/version.hpp"

namespace velto::cmd {
namespace {

constexpr const char* kRootLong =
    "VeltoDocs CLI tool for interacting with the VeltoDocs API. \n"
    "Use this tool to manage your documentation, authenticate, and perform\n"
    "various operations with your VeltoDocs account.";

Status runRoot(const cli::Invocation& inv) {
    if (rootFlags.version) {
        inv.streams.out(version::GetFullVersion() + "\n");
        return {};
    }
    inv.printHelp();
    return {};
}

}  // namespace

cli::Handler WordsHandler(Status (*run)(const std::vector<std::string>&)) {
    return [run](const cli::Invocation& inv) { return run(inv.args); };
}

cli::Handler PrintHelpHandler() {
    return [](const cli::Invocation& inv) {
        inv.printHelp();
        return Status{};
    };
}

std::unique_ptr<cli::Command> NewRootCommand() {
    auto root = std::make_unique<cli::Command>("velto", "VeltoDocs CLI tool", kRootLong);
    root->addFlag(
        cli::BoolFlag("version", 'v', &rootFlags.version, false, "Print the version of velto"));
    root->setHandler(runRoot);
    root->addCommand(NewAuthCommand());
    root->addCommand(NewDocsCommand());
    root->addCommand(NewSpecCommand());
    root->addCommand(NewVersionCommand());
    cli::AddHelpCommand(*root);
    cli::AddCompletionCommand(*root);
    return root;
}

Status Run(const std::vector<std::string>& words, const cli::Streams& streams, int* exitStatus) {
    auto root = NewRootCommand();
    return cli::Execute(*root, words, streams, exitStatus);
}

Status Execute(int argc, char** argv, int& exitStatus) {
    std::vector<std::string> words = util::CommandLineArguments(argc, argv);
    if (!words.empty()) words.erase(words.begin());
    exitStatus = 0;
    return Run(words, cli::ConsoleStreams(), &exitStatus);
}

}  // namespace velto::cmd
