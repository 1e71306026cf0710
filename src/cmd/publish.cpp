/*
 * Runs docs publish and declares its command. The flag values are checked first, then an optional
 * local check runs, PrepareService opens the project and its service, and uploadDocumentation
 * sends the content or, in a dry run, works out the plan that printPlan shows. A CommandReport is
 * filled along the way, so that a failed run still leaves the step and the results it reached.
 * Whether anything is sent is decided once, by the writer, which both preparation and upload go
 * through.
 */
#include <fmt/format.h>

#include "api/client.hpp"
#include "api/upload_failures.hpp"
#include "check/openapi.hpp"
#include "cmd/commands.hpp"
#include "cmd/display.hpp"
#include "cmd/options.hpp"
#include "cmd/unattended.hpp"
#include "console/console.hpp"
#include "console/escape.hpp"
#include "product/user_errors.hpp"
#include "project/settings.hpp"
#include "publish/list_text.hpp"
#include "publish/orchestrate.hpp"
#include "publish/preamble.hpp"
#include "publish/project_files.hpp"
#include "publish/published_commit.hpp"
#include "publish/service.hpp"
#include "publish/service_lock.hpp"
#include "publish/service_workflow.hpp"
#include "publish/sync_guard.hpp"
#include "reporting/console_reporter.hpp"
#include "util/file_system.hpp"
#include "util/prompt.hpp"

namespace velto::cmd {
namespace {

// The configured files must lie inside the project, and the OpenAPI file
// must be one that spec publish would take: any file at all would become
// the service's API specification, and one too large would be sent whole
// before the platform refused it. A file that is not there is left to the
// pipeline, which warns and goes on.
Status checkPublishedFiles(const project::Project& project) {
    // This comes first so that the OpenAPI test below runs only on a path already accepted as
    // lying inside the project.
    VELTO_TRY_STATUS(publish::checkConfiguredFiles(project));
    const project::ProjectPath& spec = project.apiSpec;
    if (spec.configured.empty()) return {};
    auto present = util::StatIfPresent(spec.onDisk);
    // The first test covers a stat that failed, the second a file that is absent; both count as
    // "not there" and pass.
    if (!present || !*present) return {};
    return check::refuseNonOpenApiFile(spec.input());
}

// docs publish passes the project file's own errors on, speaks of a missing
// or refused token with user errors, shows the organization as a key, and
// refuses configured files that lead out of the project, or an OpenAPI file
// spec publish would refuse, before anything is sent.
publish::PreambleWording preambleWording() {
    // The enteringStep callback is not set here, because it needs the run's report; runDocsPublish
    // adds it.
    return {
        .projectFailed = [](Error cause) { return cause; },
        .noToken = [](const config::Config&) { return product::NoTokenError(); },
        .tokenRefused = [](std::string_view token) { return product::InvalidTokenError(token); },
        .checkProject = checkPublishedFiles,
    };
}

// One plan line per kind of change that a dry run found (quiet: the closing
// line alone).
void printPlan(const CommandReport& report, bool quiet) {
    // Needs report.publish and report.service to be set, as both are read without a test.
    // runDocsPublish fills them before it calls this.
    const publish::PublishReport& plan = *report.publish;
    auto paths = [](const std::vector<publish::FileEntry>& files) {
        std::vector<std::string> out;
        // File names may hold control characters, so each path is escaped before it reaches the
        // terminal.
        for (const auto& f : files) out.push_back(console::EscapeControls(f.path));
        return publish::JoinComma(out);
    };
    // A kind with no files prints nothing; two deleted pages print a line starting "Pages to
    // delete (2): ".
    auto line = [&](const char* what, const std::vector<publish::FileEntry>& files) {
        if (!files.empty())
            console::PrintInfo(fmt::format("{} ({}): {}", what, files.size(), paths(files)));
    };
    // Kept as a lambda because both the quiet return and the full plan end with it.
    auto closing = [&]() {
        if (report.changed())
            console::PrintSuccess(
                "Dry run complete: nothing was changed; the plan above is what a "
                "publish would do");
        else
            console::PrintSuccess("Dry run complete: a publish would change nothing");
    };
    if (quiet) return closing();
    console::PrintHeader("Plan (dry run)");
    // In a dry run, created means that a publish would create the service, which is why the
    // wording is "to create".
    const ServiceReport& service = *report.service;
    console::PrintInfo(
        service.created
            ? fmt::format("Service to create: {} ({})", service.name, service.slug)
            : fmt::format("Service settings to update: {} ({})", service.name, service.slug));
    line("Pages to upload, new or changed", plan.pages.uploaded);
    line("Pages to delete", plan.pages.deleted);
    line("Assets to upload, new or changed", plan.assets.uploaded);
    line("Assets to delete", plan.assets.deleted);
    // A move has two paths and so cannot use line above. The count is of pairs: a.md moved to b.md
    // counts as 1, shown as "a.md -> b.md".
    auto moves = [](const char* what, const std::vector<publish::FileMove>& moved) {
        std::vector<std::string> pairs;
        for (const auto& m : moved)
            pairs.push_back(fmt::format("{} -> {}", console::EscapeControls(m.from),
                                        console::EscapeControls(m.to)));
        if (!pairs.empty())
            console::PrintInfo(
                fmt::format("{} ({}): {}", what, pairs.size(), publish::JoinComma(pairs)));
    };
    moves("Pages moved", plan.pages.moved);
    moves("Assets moved", plan.assets.moved);
    // Any status other than the two tested here adds no line to the plan.
    const publish::ApiSpecReport& spec = plan.apiSpec;
    if (spec.status == publish::ApiSpecStatus::Uploaded)
        console::PrintInfo(
            fmt::format("API spec to upload: {}", console::EscapeControls(spec.file.path)));
    else if (spec.status == publish::ApiSpecStatus::Unchanged)
        console::PrintInfo("API spec unchanged");
    closing();
}

}  // namespace

// Publishes the project in the folder that where names, or plans it in a dry run. The report is
// written as the run goes on, with step set before the work it names, so on failure it tells where
// the run stopped. Flag values are checked before any other work, so a mistyped one fails early.
Status runDocsPublish(const PublishOptions& options, const WorkingFolder& where,
                      CommandReport& report) {
    const UnattendedOptions& unattendedOptions = options.unattended;
    VELTO_TRY(unattended, CheckUnattended(unattendedOptions));
    VELTO_TRY(display, CheckDisplay(options.display));
    // Left unset when the flag is missing, which is distinct from a limit of zero: the project's
    // config.maxDelete then applies, if there is one.
    std::optional<publish::DeletionLimit> maxDelete;
    if (!options.maxDelete.empty()) {
        auto limit = publish::parseDeletionLimit(options.maxDelete);
        if (!limit)
            return Fail(fmt::format("invalid argument \"{}\" for \"--max-delete\" flag: {}",
                                    options.maxDelete, limit.error().text()));
        maxDelete = *limit;
    }
    const auto prompts = util::PromptPolicy::ForThisProcess(options.yes);
    if (!display.quiet) console::PrintHeader("Publishing Documentation to VeltoDocs");
    // Kept as a Result and not unwrapped: PrepareService takes it as it is, failure included. Only
    // --check needs the folder earlier and so tests it itself.
    auto folder = where();
    // The check reads local files alone, so a project it refuses never
    // reaches the platform.
    if (options.check) {
        report.step = "check";
        if (!folder) return Fail(FolderUnknown(folder.error()));
        VELTO_TRY_STATUS(checkBeforePublish(*folder));
    }
    // Warnings from the client are printed even with --quiet, which silences only the
    // informational lines here.
    const api::Client client =
        NewRunClient(unattended, [](std::string_view line) { console::PrintWarning(line); });
    // The dry-run choice is made here. The rest of the function asks writer->sends() and does not
    // look at the flag again.
    const auto writer = NewRunWriter(unattendedOptions, client);
    if (!writer->sends() && !display.quiet)
        console::PrintInfo("Dry run: nothing on the platform will be changed");

    reporting::ConsoleReporter shown(display);
    publish::ServiceWorkflow workflow{
        .wording = preambleWording(),
        .whenMissing = publish::WhenMissing::AskThenCreate,
        .prompts = prompts,
        .flattenCreateFailure = true,
        .opened =
            [&report](const publish::Account& account) {
                const project::VeltoConfig& project = account.project.config;
                report.organization = account.organization;
                report.service =
                    ServiceReport{account.serviceID, project.Slug, project.Service, false};
            },
    };
    // Captures the report by reference, as do the other callbacks with the locals they use; the
    // workflow must therefore not outlive this function.
    workflow.wording.enteringStep = [&report](std::string_view step) { report.step = step; };
    // Without --require-newer the hook stays unset and no commit is compared.
    if (options.requireNewer)
        workflow.beforeProvision = [&client, &shown](publish::Account& account) {
            return publish::requireNewerCommit(client, account, shown);
        };
    VELTO_TRY(prepared, PrepareService(client, *writer, folder, workflow, shown));
    // Corrects the false that the opened callback wrote. This relies on that callback having run,
    // since report.service is read without a test.
    report.service->created = prepared.created;
    const std::string& serviceID = prepared.serviceID;
    // The id can be empty here; what the opened callback recorded is then left in place.
    if (!serviceID.empty()) report.service->id = serviceID;

    // --no-cache turns off two things, the hash cache and the drift record. Unchanged files are
    // listed only for --json, and an unset maxDelete is passed on as unset.
    const publish::PublishSettings settings = publish::publishSettings(
        prepared.account.project, {
                                      .forceUpload = options.forceUpload,
                                      .forceLock = options.forceLock,
                                      .waitLock = unattended.waitLock,
                                      .hashCache = !options.noCache,
                                      .listUnchanged = unattendedOptions.json,
                                      .projectGuards = true,
                                      .maxDelete = maxDelete,
                                      .noOverwrite = options.noOverwrite,
                                      .driftRecord = !options.noCache,
                                  });
    const publish::Account& account = prepared.account;
    publish::ServiceTarget target{client, *writer, account.token, serviceID};
    // With --check, an OpenAPI change that breaks the API's clients stops
    // the publish before the lock, unless it is allowed.
    if (const project::ProjectPath& spec = account.project.apiSpec;
        options.check && !spec.configured.empty() && !serviceID.empty() &&
        util::StatIfPresent(spec.onDisk).value_or(std::nullopt)) {
        // Reached only with --check, a configured OpenAPI file that is on disk, and a service that
        // has an id, as without one there is no published specification to compare with. A stat
        // that fails counts as no file.
        report.step = "api-spec-diff";
        VELTO_TRY_STATUS(
            RefuseBreakingApiSpec(client, target, spec.input(), options.allowBreaking,
                                  {.info = console::PrintInfo, .warning = console::PrintWarning}));
    }
    // Created before the upload, which fills it in place, so that what was done before a failure
    // stays in the report. It also gives printPlan the value it reads.
    report.publish.emplace();
    if (auto published = publish::uploadDocumentation(target, settings, *report.publish, shown);
        !published) {
        // An interruption reads as its one line, not as a failure of the step.
        if (const Error* stopped = api::StoppedUploads(published.error())) return Fail(*stopped);
        // The interruption test above must come before this, or the user's own stop would get the
        // "error uploading documentation" prefix.
        Error flat = Error::Flatten("error uploading documentation", published.error());
        // Asks the original error, not the flattened one, for advice about the lock. When there is
        // some, the failure becomes a user error with that advice as its suggestion.
        if (std::string_view own = publish::lockSuggestion(published.error()); !own.empty())
            return Fail(Error::User(flat.text(), std::string(own)));
        return Fail(std::move(flat));
    }

    // Both endings print at least one line even with --quiet: the plan's closing line or the
    // success message.
    if (!writer->sends())
        printPlan(report, display.quiet);
    else
        console::PrintSuccess("Documentation published successfully!");
    return {};
}

std::unique_ptr<cli::Command> NewDocsPublishCommand(const WorkingFolder& where,
                                                    std::shared_ptr<PublishOptions> options) {
    auto cmd = std::make_unique<cli::Command>(
        "publish", "Publish documentation to VeltoDocs",
        "Publish your documentation to the VeltoDocs platform. This command reads your "
        "velto.yaml file to get the service details and uploads your documentation.\n"
        "\n"
        "By default, the command only uploads files that have changed since the last upload "
        "(based on content hashes). Use the --force-upload flag to upload all content regardless "
        "of hash comparison.");
    // A caller may supply the options object to read what was parsed; otherwise the command
    // creates one.
    if (!options) options = std::make_shared<PublishOptions>();
    PublishOptions& f = *options;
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
    cmd->addFlag(cli::BoolFlag("allow-breaking", '\0', &f.allowBreaking, false,
                               "With --check, publish an OpenAPI change that breaks its clients"));
    cmd->addFlag(cli::BoolFlag("no-cache", '\0', &f.noCache, false,
                               "Read and hash every file, and neither use nor update the local "
                               "hash cache"));
    // Bound as text because it takes two forms, such as 10 or 10%. runDocsPublish parses it and
    // names the flag if it is malformed.
    cmd->addFlag(cli::TextFlag("max-delete", '\0', &f.maxDelete, "",
                               "Refuse to delete more than N pages and assets, or N% of them "
                               "(default config.maxDelete)"));
    cmd->addFlag(cli::BoolFlag("no-overwrite", '\0', &f.noOverwrite, false,
                               "Refuse to replace pages and assets changed on the platform since "
                               "this machine last published"));
    cmd->addFlag(cli::BoolFlag("require-newer", '\0', &f.requireNewer, false,
                               "In a git work tree, record the commit published and refuse to "
                               "publish one older than the last one recorded"));
    AddUnattendedFlags(*cmd, f.unattended);
    AddQuietFlag(*cmd, f.display);
    AddProgressFlag(*cmd, f.display);
    // The captured shared pointer keeps alive the object that the flags above point into,
    // f.unattended included.
    cmd->setHandler(
        ReportedHandler("docs publish", f.unattended,
                        [options, where](const std::vector<std::string>&, CommandReport& report) {
                            return runDocsPublish(*options, where, report);
                        }));
    cmd->setWordsRefused(ReportedWordsRefused("docs publish"));
    return cmd;
}

}  // namespace velto::cmd
