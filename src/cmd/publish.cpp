#include <fmt/format.h>

#include "api/client.hpp"
#include "cmd/commands.hpp"
#include "cmd/flags.hpp"
#include "console/console.hpp"
#include "console/escape.hpp"
#include "project/settings.hpp"
#include "publish/orchestrate.hpp"
#include "publish/preamble.hpp"
#include "publish/project_files.hpp"
#include "publish/service.hpp"
#include "util/prompt.hpp"

namespace velto::cmd {
namespace {

// docs publish passes the project file's own errors on, speaks of a missing
// or refused token with user errors, shows the organization as a key, and
// refuses configured files that lead out of the project before anything is
// sent.
publish::PreambleWording preambleWording() {
    return {
        .projectFailed = [](Error cause) { return cause; },
        .noToken = [](const config::Config&) { return errors::NoTokenError(); },
        .tokenRefused = [](std::string_view token) { return errors::InvalidTokenError(token); },
        .showOrganization =
            [](const api::OrganizationInfo& org) {
                console::PrintKeyValue("Organization", console::EscapeControls(org.Name));
            },
        .checkProject = publish::checkConfiguredFiles,
    };
}

// Bring the found service's settings up to date, or create the service after
// the user confirms; return its id.
Result<std::string> provisionService(const api::Client& client, const publish::Account& account) {
    const project::VeltoConfig& project = account.project;
    const api::OrganizationInfo& org = account.organization;
    if (account.serviceID) {
        console::PrintInfo(fmt::format("Using existing service '{}'", project.Service));
        console::PrintKeyValue("Service ID", console::EscapeControls(*account.serviceID));
        if (auto updated =
                publish::updateServiceConfig(client, account.token, *account.serviceID, project);
            !updated)
            return Fail(Error::Flatten("error updating service configuration", updated.error()));
        console::PrintSuccess("Service configuration updated");
        return *account.serviceID;
    }

    auto confirmed = util::ConfirmPrompt(
        fmt::format("Service '{}' doesn't exist in organization '{}'. Create it?", project.Service,
                    console::EscapeControls(org.Name)));
    if (!confirmed) return Fail(Error::Wrap("failed to get confirmation", confirmed.error()));
    if (!*confirmed) return Fail("operation cancelled by user");

    auto created = publish::createService(client, account.token, org.ID, project);
    if (!created) return Fail(Error::Flatten("error creating service", created.error()));
    console::PrintSuccess(fmt::format("Service '{}' created successfully", project.Service));
    console::PrintKeyValue("Service ID", console::EscapeControls(*created));
    return *created;
}

}  // namespace

Status runDocsPublish(const std::vector<std::string>&) {
    util::AutoConfirm = publishFlags.yes;
    console::PrintHeader("Publishing Documentation to VeltoDocs");
    // The check reads local files alone, so a project it refuses never
    // reaches the platform.
    if (publishFlags.check) VELTO_TRY_STATUS(checkBeforePublish());

    const api::Client client = api::NewClient();
    VELTO_TRY(account, publish::openAccount(client, preambleWording()));
    VELTO_TRY(serviceID, provisionService(client, account));

    const project::VeltoConfig& project = account.project;
    publish::PublishSettings settings{project.Slug,
                                      project::DocsFolder(project),
                                      project::ReadmePath(project),
                                      project::AssetExtensions(project),
                                      project::ApiSpecPath(project),
                                      publishFlags.forceUpload,
                                      publishFlags.forceLock};
    publish::ServiceTarget target{client, account.token, serviceID};
    if (auto published = publish::uploadDocumentation(target, settings); !published)
        return Fail(Error::Flatten("error uploading documentation", published.error()));

    console::PrintSuccess("Documentation published successfully!");
    return {};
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
    cmd->addFlag(cli::BoolFlag("check", '\0', &f.check, false,
                               "Run 'velto docs check' first and publish only when it finds no "
                               "error"));
    cmd->setHandler(WordsHandler(runDocsPublish));
    return cmd;
}

}  // namespace velto::cmd
