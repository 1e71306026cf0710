#include <fmt/format.h>

#include <filesystem>
#include <functional>

#include "api/client.hpp"
#include "cmd/commands.hpp"
#include "cmd/flags.hpp"
#include "cmd/service.hpp"
#include "config/config.hpp"
#include "console/console.hpp"
#include "project/load.hpp"
#include "publish/service_lock.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"
#include "util/prompt.hpp"
#include "util/scope_exit.hpp"
#include "util/sys_error.hpp"

namespace velto::cmd {

namespace {

// The spec commands print plain lines: no styles, no spinner.
void say(std::string_view line) {
    console::WriteOut(fmt::format("{}\n", line));
}

constexpr const char* kLoginHint = "\nUse 'velto auth login' to set up an API token";

// What the spec commands work on once the preamble is through: one client
// for the whole run, the active token and the project's service.
struct SpecTarget {
    api::Client client;
    std::string token;
    std::string serviceID;
};

// Load the project file and the current token, validate it, and find the
// project's service; every failure in its own wording.
Result<SpecTarget> resolveService() {
    auto project = project::loadVeltoYaml();
    if (!project) return Fail(fmt::format("error loading velto.yaml: {}", project.error().text()));

    auto store = config::Load();
    if (!store)
        return Fail(fmt::format("error loading config: {}{}", store.error().text(), kLoginHint));
    if (store->Current.empty() || store->Tokens.empty())
        return Fail(fmt::format("no active token found{}", kLoginHint));
    const config::Token* current = store->current();
    if (!current)
        return Fail(fmt::format("active token '{}' not found{}", store->Current, kLoginHint));

    api::Client client = api::NewClient();
    auto validation = client.ValidateToken(current->Token);
    if (!validation) return Fail(Error::Wrap("failed to validate token", validation.error()));
    if (!validation->valid || !validation->org) return Fail("invalid token, authentication failed");
    const api::OrganizationInfo& org = *validation->org;
    say(fmt::format("Using organization: {}", org.Name));

    auto lookup = checkServiceExists(current->Token, org.ID, project->Slug);
    if (!lookup)
        return Fail(fmt::format("error checking if service exists: {}", lookup.error().text()));
    if (!lookup->found)
        return Fail(fmt::format(
            "service '{}' not found in organization '{}'. Please run 'velto docs publish' first "
            "to create the service, or use 'velto docs init' to initialize the project",
            project->Service, org.Name));
    say(fmt::format("Using service '{}' with ID: {}", project->Service, lookup->id));
    return SpecTarget{std::move(client), current->Token, lookup->id};
}

// Run `work` under the service lock taken for `operation`. Once the lock is
// held, the release step runs on every way out, after the work's own lines;
// a failing release only warns.
Status underServiceLock(const SpecTarget& target, std::string_view operation,
                        const std::function<Status()>& work) {
    say("Acquiring service lock...");
    const api::Client& client = target.client;
    api::LockResult lock = publish::acquireServiceLock(client, target.token, target.serviceID,
                                                       operation, specFlags.forceLock);
    if (lock.error) return Fail(Error::Wrap("failed to acquire service lock", *lock.error));
    util::ScopeExit release([&] {
        say("Releasing service lock...");
        if (auto released = client.ReleaseServiceLock(target.token, target.serviceID); !released)
            say(fmt::format("Warning: failed to release service lock: {}",
                            released.error().text()));
    });
    say(fmt::format("Service locked until: {}", lock.lock->ExpiresAt.String()));
    return work();
}

// Upload the file when the platform's copy differs, and attach it to the service.
Status publishApiSpec(const SpecTarget& target, const std::string& specPath) {
    const api::Client& client = target.client;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(specPath, ec);
    if (ec)
        return Fail(Error::Wrap("could not get absolute path for spec file",
                                Error(util::ErrnoText(ec.value()))));
    auto hash = util::ComputeFileHash(absolute);
    if (!hash) return Fail(Error::Wrap("failed to calculate API spec file hash", hash.error()));
    auto info = util::StatPath(absolute);
    if (!info) return Fail(Error::Wrap("failed to get API spec file info", info.error()));

    auto existing = client.GetServiceApiSpec(target.token, target.serviceID);
    if (!existing) return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
    if (*existing && (*existing)->Hash == *hash) {
        say("API spec unchanged - no upload needed");
        return {};
    }
    if (*existing)
        say(fmt::format("API spec has changed (hash: {} -> {}) - will upload", (*existing)->Hash,
                        *hash));
    else
        say("No existing API spec found - will upload");

    say("Uploading API spec file...");
    // The platform keeps the file under its name alone, wherever it lies here.
    std::string name = std::filesystem::path(specPath).filename().string();
    auto uploaded =
        client.UploadServiceFile(target.token, target.serviceID, absolute.string(), name);
    if (!uploaded) return Fail(Error::Wrap("failed to upload API spec file", uploaded.error()));
    auto attached = client.AssociateApiSpec(target.token, target.serviceID, name,
                                            uploaded->StorageURL, *hash, info->size, "openapi");
    if (!attached)
        return Fail(Error::Wrap("failed to associate API spec with service", attached.error()));
    say("✅ API spec uploaded successfully!");
    return {};
}

// Delete the stored file first (a failure only warns), then the record.
Status deleteApiSpec(const SpecTarget& target) {
    const api::Client& client = target.client;
    auto existing = client.GetServiceApiSpec(target.token, target.serviceID);
    if (!existing) return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
    if (*existing) {
        const api::ApiSpec& spec = **existing;
        say(fmt::format("Found API specification: {} (hash: {})", spec.FilePath, spec.Hash));
        if (!spec.FilePath.empty()) {
            say(fmt::format("Attempting to delete storage file: {}", spec.FilePath));
            if (auto deleted =
                    client.DeleteServiceFile(target.token, target.serviceID, spec.FilePath);
                !deleted) {
                say(fmt::format("Warning: Failed to delete storage file {}: {}", spec.FilePath,
                                deleted.error().text()));
                say("Continuing with API spec deletion...");
            } else {
                say("✅ Storage file deleted successfully");
            }
        }
    } else {
        say("Warning: No API specification found for this service");
    }
    say("Deleting API specification from service...");
    if (auto deleted = client.DeleteServiceApiSpec(target.token, target.serviceID); !deleted)
        return Fail(Error::Wrap("failed to delete API spec", deleted.error()));
    return {};
}

}  // namespace

Status runSpecPublish(const std::vector<std::string>& args) {
    util::AutoConfirm = specFlags.yes;
    const std::string& specPath = args.at(0);
    say(fmt::format("Publishing OpenAPI spec: {}", specPath));

    // The file is checked before anything else is read.
    auto present = util::StatIfPresent(specPath);
    if (!present) return Fail(fmt::format("error accessing spec file: {}", present.error().text()));
    if (!*present) return Fail(fmt::format("spec file not found: {}", specPath));

    auto target = resolveService();
    if (!target) return Fail(target.error());
    return underServiceLock(*target, "cli-spec-publish", [&]() -> Status {
        if (auto published = publishApiSpec(*target, specPath); !published)
            return Fail(fmt::format("error publishing API spec: {}", published.error().text()));
        say("✅ API specification published successfully!");
        return {};
    });
}

Status runSpecDelete(const std::vector<std::string>&) {
    util::AutoConfirm = specFlags.yes;
    say("Deleting OpenAPI specification...");
    auto target = resolveService();
    if (!target) return Fail(target.error());
    return underServiceLock(*target, "cli-spec-delete", [&]() -> Status {
        if (auto deleted = deleteApiSpec(*target); !deleted)
            return Fail(fmt::format("error deleting API spec: {}", deleted.error().text()));
        say("✅ API specification deleted successfully!");
        return {};
    });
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
    // Prints its own help when no sub-command is named; a word that names
    // none is refused by the parser as a mistyped command.
    spec->setHandler(PrintHelpHandler());
    spec->addCommand(newSpecPublishCommand());
    spec->addCommand(newSpecDeleteCommand());
    return spec;
}

}  // namespace velto::cmd
