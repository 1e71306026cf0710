#include "cmd/commands.hpp"
#include "cmd/flags.hpp"

namespace velto::cmd {

// Publishes one OpenAPI file; replaced by the spec publish command.
Status runSpecPublish(const std::vector<std::string>&) {
    return Fail("velto spec publish is not available yet");
}

// Removes the service's OpenAPI specification; replaced by the spec delete command.
Status runSpecDelete(const std::vector<std::string>&) {
    return Fail("velto spec delete is not available yet");
}

namespace {

// Both spec commands bind the same pair of variables.
void addSpecFlags(cli::Command& cmd) {
    cmd.addFlag(cli::BoolFlag("yes", 'y', &specFlags.yes, false,
                              "Automatically answer 'yes' to all prompts"));
    cmd.addFlag(cli::BoolFlag("force-lock", '\0', &specFlags.forceLock, false,
                              "Force acquisition of service lock even if locked by another "
                              "process"));
}

std::unique_ptr<cli::Command> newSpecPublishCommand() {
    auto cmd = std::make_unique<cli::Command>(
        "publish <spec-path>", "Publish an OpenAPI specification to VeltoDocs",
        "Publish an OpenAPI specification file directly to the VeltoDocs platform.\n"
        "This command reads your velto.yaml file to get the service details and uploads the "
        "specified OpenAPI spec file.\n"
        "\n"
        "The service configuration and authentication will be taken from velto.yaml, and the "
        "system will check for changes\n"
        "using file hashes before uploading. This is useful for CI/CD workflows where the spec "
        "is compiled separately.");
    addSpecFlags(*cmd);
    cmd->setArgs(cli::ArgsRule::Exactly(1));
    cmd->setHandler(WordsHandler(runSpecPublish));
    return cmd;
}

std::unique_ptr<cli::Command> newSpecDeleteCommand() {
    auto cmd = std::make_unique<cli::Command>(
        "delete", "Delete an OpenAPI specification from VeltoDocs",
        "Delete an OpenAPI specification from the VeltoDocs platform.\n"
        "This command reads your velto.yaml file to get the service details and removes the "
        "associated API specification.\n"
        "\n"
        "The service configuration and authentication will be taken from velto.yaml. The "
        "command will check if an API spec\n"
        "exists before attempting deletion, and will warn if no spec is found but continue with "
        "the deletion attempt.");
    addSpecFlags(*cmd);
    cmd->setArgs(cli::ArgsRule::None());
    cmd->setHandler(WordsHandler(runSpecDelete));
    return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewSpecCommand() {
    auto spec = std::make_unique<cli::Command>(
        "spec", "OpenAPI specification management commands",
        "Commands for working with OpenAPI specifications in VeltoDocs platform.");
    // Prints its own help, also when words follow that name no sub-command.
    spec->setHandler(PrintHelpHandler());
    spec->addCommand(newSpecPublishCommand());
    spec->addCommand(newSpecDeleteCommand());
    return spec;
}

}  // namespace velto::cmd
