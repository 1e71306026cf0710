/*
 * Opens a project's account, then updates, creates or refuses its service, and separately turns
 * the project file and flags into publish settings. prepareService drives the sequence: the
 * preamble yields an Account, the optional hooks see it, and provisionService then makes its
 * changes through the writer it is given. Whether account.serviceID holds a value decides between
 * updating and creating. A failing step returns at once, so later steps can rely on the earlier
 * ones.
 */
#include "publish/service_workflow.hpp"

#include <fmt/format.h>

#include "console/escape.hpp"
#include "project/settings.hpp"
#include "publish/service.hpp"

namespace velto::publish {

namespace {

// Only docs publish creates a service, so the error sends the user there.
Error missingService(const Account& account) {
    return Error(fmt::format(
        "service '{}' not found in organization '{}'. Please run 'velto docs publish' first "
        "to create the service, or use 'velto docs init' to initialize the project",
        account.project.config.Service, console::EscapeControls(account.organization.Name)));
}

// The flag's limit, else the project file's.
std::optional<DeletionLimit> deletionLimit(const PublishFlags& flags,
                                           const std::string& configured) {
    // With no flag set, the file's text counts only when projectGuards is on and the text is not
    // empty. With guards on, no flag and "10%" in the file, the result is amount 10 with percent
    // set.
    if (flags.maxDelete || !flags.projectGuards || configured.empty()) return flags.maxDelete;
    // The loader refuses any other text; should one get through, it allows
    // no deletion rather than any number.
    return parseDeletionLimit(configured).value_or(DeletionLimit{});
}

}  // namespace

Result<std::string> provisionService(ServiceWriter& writer, const Account& account,
                                     const ServiceWorkflow& workflow, Reporter& out) {
    const project::VeltoConfig& project = account.project.config;
    const api::OrganizationInfo& org = account.organization;
    // A planning writer skips the question below, and the reporter gets the negated value to tell
    // planned changes from made ones.
    const bool sends = writer.sends();
    if (account.serviceID) {
        out.usingService(project.Service, *account.serviceID);
        if (auto updated = updateServiceConfig(writer, account.token, *account.serviceID, project);
            !updated)
            return Fail(Error::Flatten("error updating service configuration", updated.error()));
        out.serviceConfigUpdated(!sends);
        return *account.serviceID;
    }

    // The question comes before the first write, so a "no" or a failed prompt leaves nothing
    // created.
    if (sends && workflow.whenMissing == WhenMissing::AskThenCreate) {
        auto confirmed = util::ConfirmPrompt(
            workflow.prompts,
            fmt::format("Service '{}' doesn't exist in organization '{}'. Create it?",
                        project.Service, console::EscapeControls(org.Name)));
        if (!confirmed) return Fail(Error::Wrap("failed to get confirmation", confirmed.error()));
        if (!*confirmed) return Fail("operation cancelled by user");
    }
    auto created = createService(writer, account.token, org.ID, project);
    if (!created) {
        if (!workflow.flattenCreateFailure) return Fail(std::move(created).error());
        return Fail(Error::Flatten("error creating service", created.error()));
    }
    out.serviceCreated(project.Service, org, *created, !sends);
    return *created;
}

Result<PreparedService> prepareService(const api::Client& client, ServiceWriter& writer,
                                       const std::filesystem::path& folder,
                                       const ServiceWorkflow& workflow, Reporter& out) {
    VELTO_TRY(account, openAccount(client, folder, workflow.wording, out));
    if (workflow.opened) workflow.opened(account);
    // This hook gets the account by mutable reference, so the lookup result and project used below
    // include its changes.
    if (workflow.beforeProvision) VELTO_TRY_STATUS(workflow.beforeProvision(account));
    if (workflow.whenMissing == WhenMissing::Refuse) {
        if (!account.serviceID) return Fail(missingService(account));
        out.usingService(account.project.config.Service, *account.serviceID);
        // Copied first, because the account that owns the id is moved into the result ahead of it.
        std::string serviceID = *account.serviceID;
        return PreparedService{std::move(account), std::move(serviceID), false};
    }
    if (workflow.wording.enteringStep) workflow.wording.enteringStep("provision");
    VELTO_TRY(serviceID, provisionService(writer, account, workflow, out));
    // provisionService takes the account as const, so its id is still absent after a creation;
    // read this before the move below. A planned creation gives true with an empty serviceID.
    const bool created = !account.serviceID;
    return PreparedService{std::move(account), std::move(serviceID), created};
}

PublishSettings publishSettings(const project::Project& project, const PublishFlags& flags) {
    const project::VeltoConfig& config = project.config;
    // Designated initializers must follow the declaration order of PublishSettings. Only the exact
    // text "documentation" picks that site root; anything else, empty included, means the project.
    // With OnDrift "fail" but projectGuards off, failOnDrift stays false unless noOverwrite is
    // set.
    return {
        .root = project.root,
        .slug = config.Slug,
        .docsFolder = project::DocsFolder(config),
        .readmePath = project::ReadmePath(config),
        .assetExtensions = project::AssetExtensions(config),
        .apiSpecPath = project::ApiSpecPath(config),
        .siteRoot = config.Config.SiteRoot == "documentation" ? markdown::SiteRoot::Documentation
                                                              : markdown::SiteRoot::Project,
        .pageExtensions = config.Config.PageExtensions,
        .uploadLinkedFiles = config.Config.UploadLinkedFiles,
        .exclude = config.Config.Exclude,
        .forceUpload = flags.forceUpload,
        .forceLock = flags.forceLock,
        .waitLock = flags.waitLock,
        .hashCache = flags.hashCache,
        .listUnchanged = flags.listUnchanged,
        .maxDelete = deletionLimit(flags, config.Config.MaxDelete),
        .driftRecord = flags.driftRecord,
        .failOnDrift =
            flags.noOverwrite || (flags.projectGuards && config.Config.OnDrift == "fail"),
    };
}

}  // namespace velto::publish
