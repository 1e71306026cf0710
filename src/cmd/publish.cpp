#include <fmt/format.h>

#include "api/client.hpp"
#include "cmd/commands.hpp"
#include "cmd/flags.hpp"
#include "cmd/service.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "console/escape.hpp"
#include "project/load.hpp"
#include "project/settings.hpp"
#include "publish/orchestrate.hpp"
#include "util/prompt.hpp"

namespace velto::cmd {
namespace {

// Find the service by slug and bring its settings up to date, or create it
// after the user confirms; return its id.
Result<std::string> provisionService(const std::string& token, const api::OrganizationInfo& org,
                                     const project::VeltoConfig& project) {
    auto lookup = checkServiceExists(token, org.ID, project.Slug);
    if (!lookup)
        return Fail(fmt::format("error checking if service exists: {}", lookup.error().text()));

    if (lookup->found) {
        console::PrintInfo(fmt::format("Using existing service '{}'", project.Service));
        console::PrintKeyValue("Service ID", console::EscapeControls(lookup->id));
        if (auto updated = updateServiceConfig(token, lookup->id, project); !updated)
            return Fail(
                fmt::format("error updating service configuration: {}", updated.error().text()));
        console::PrintSuccess("Service configuration updated");
        return lookup->id;
    }

    auto confirmed = util::ConfirmPrompt(
        fmt::format("Service '{}' doesn't exist in organization '{}'. Create it?", project.Service,
                    console::EscapeControls(org.Name)));
    if (!confirmed) return Fail(Error::Wrap("failed to get confirmation", confirmed.error()));
    if (!*confirmed) return Fail("operation cancelled by user");

    auto created = createService(token, org.ID, project);
    if (!created) return Fail(fmt::format("error creating service: {}", created.error().text()));
    console::PrintSuccess(fmt::format("Service '{}' created successfully", project.Service));
    console::PrintKeyValue("Service ID", console::EscapeControls(*created));
    return *created;
}

}  // namespace

Status runDocsPublish(const std::vector<std::string>&) {
    util::AutoConfirm = publishFlags.yes;
    console::PrintHeader("Publishing Documentation to VeltoDocs");

    auto project = project::loadVeltoYaml();
    if (!project) return Fail(project.error());

    auto store = config::Load();
    if (!store)
        return Fail(
            fmt::format("error loading config: {}\nUse 'velto auth login' to set up an API token",
                        store.error().text()));
    const config::Token* current = store->current();
    if (!current) return Fail(errors::NoTokenError());

    auto validation = api::NewClient().ValidateToken(current->Token);
    if (!validation) return Fail(Error::Wrap("failed to validate token", validation.error()));
    if (!validation->valid || !validation->org)
        return Fail(errors::InvalidTokenError(current->Token));
    const api::OrganizationInfo& org = *validation->org;
    console::PrintKeyValue("Organization", console::EscapeControls(org.Name));

    auto serviceID = provisionService(current->Token, org, *project);
    if (!serviceID) return Fail(serviceID.error());

    publish::PublishSettings settings{project->Slug,
                                      project::DocsFolder(*project),
                                      project::ReadmePath(*project),
                                      project::AssetExtensions(*project),
                                      project::ApiSpecPath(*project),
                                      publishFlags.forceUpload,
                                      publishFlags.forceLock};
    if (auto published = publish::uploadDocumentation(current->Token, *serviceID, settings);
        !published)
        return Fail(fmt::format("error uploading documentation: {}", published.error().text()));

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
    cmd->setHandler(WordsHandler(runDocsPublish));
    return cmd;
}

}  // namespace velto::cmd
