#include "cmd/commands.hpp"
#include "cmd/flags.hpp"

namespace velto::cmd {

// Publishes the documentation; replaced by the publish command.
Status runDocsPublish(const std::vector<std::string>&) {
    return Fail("velto docs publish is not available yet");
}

std::unique_ptr<cli::Command> NewDocsPublishCommand() {
    auto cmd = std::make_unique<cli::Command>(
        "publish", "Publish documentation to VeltoDocs",
        "Publish your documentation to the VeltoDocs platform. This command reads your "
        "velto.yaml file to get the service details and uploads your documentation.\n"
        "\n"
        "By default, the command only uploads files that have changed since the last upload "
        "(based on content hashes). Use the --force-upload flag to upload all content regardless "
        "of hash comparison.");
    PublishFlags& f = publishFlags;
    cmd->addFlag(
        cli::BoolFlag("yes", 'y', &f.yes, false, "Automatically answer 'yes' to all prompts"));
    cmd->addFlag(cli::BoolFlag("force-lock", '\0', &f.forceLock, false,
                               "Force acquisition of service lock even if locked by another "
                               "process"));
    cmd->addFlag(cli::BoolFlag("force-upload", '\0', &f.forceUpload, false,
                               "Force upload of all content regardless of hash comparison"));
    cmd->setHandler(WordsHandler(runDocsPublish));
    return cmd;
}

}  // namespace velto::cmd
