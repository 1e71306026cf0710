#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "api/client.hpp"
#include "check/openapi.hpp"
#include "cmd/commands.hpp"
#include "cmd/display.hpp"
#include "cmd/options.hpp"
#include "cmd/unattended.hpp"
#include "console/console.hpp"
#include "console/escape.hpp"
#include "project/project.hpp"
#include "publish/api_spec.hpp"
#include "publish/preamble.hpp"
#include "publish/service_lock.hpp"
#include "publish/service_workflow.hpp"
#include "reporting/console_reporter.hpp"
#include "util/file_system.hpp"

namespace velto::cmd {

namespace {

// The spec commands print plain lines: no styles, no spinner. Most of them
// show what the platform reported (names, paths, hashes), so control
// characters are shown escaped.
void say(std::string_view line) {
    console::WriteHuman(fmt::format("{}\n", console::EscapeControls(line)));
}

constexpr const char* kLoginHint = "\nUse 'velto auth login' to set up an API token";

// The spec commands flatten every preamble failure into plain text.
publish::PreambleWording preambleWording() {
    return {
        .projectFailed =
            [](Error cause) { return Error::Flatten("error loading velto.yaml", cause); },
        .noToken =
            [](const config::Config& store) {
                if (store.Current.empty() || store.Tokens.empty())
                    return Error(fmt::format("no active token found{}", kLoginHint));
                return Error(
                    fmt::format("active token '{}' not found{}", store.Current, kLoginHint));
            },
        .tokenRefused =
            [](std::string_view) { return Error("invalid token, authentication failed"); },
    };
}

// The reporter of spec publish and spec delete: every step of the preamble, the lock and the
// API specification as a plain line; a run whose writer does not send says
// what it would send instead. A quiet one says only its warnings.
class SayReporter : public publish::Reporter {
public:
    SayReporter(bool sends, bool quiet) : m_sends(sends), m_quiet(quiet) {}

    // A line that is no warning: not shown when quiet.
    void note(std::string_view line) {
        if (!m_quiet) say(line);
    }

    void info(std::string_view text) override { note(text); }
    void infoLines(const std::vector<std::string>& lines) override {
        for (const auto& line : lines) note(line);
    }
    void success(std::string_view text) override { note(text); }
    void warning(std::string_view text) override { say(fmt::format("Warning: {}", text)); }
    void header(std::string_view title) override { note(title); }
    void keyValue(std::string_view key, std::string_view value) override {
        note(fmt::format("{}: {}", key, value));
    }
    std::unique_ptr<publish::ShownStep> startStep(std::string message) override {
        return publish::QuietReporter().startStep(std::move(message));
    }
    std::unique_ptr<publish::ShownCount> startCount(std::int64_t total,
                                                    std::string description) override {
        return publish::QuietReporter().startCount(total, std::move(description));
    }

    void organization(const api::OrganizationInfo& org) override {
        note(fmt::format("Using organization: {}", org.Name));
    }
    void usingService(std::string_view name, std::string_view id) override {
        note(fmt::format("Using service '{}' with ID: {}", name, id));
    }
    void waitingForLock(const api::ServiceLock& holder, std::chrono::milliseconds left) override {
        say(reporting::WaitingForLockLine(holder, left));
    }
    void releasingLock() override {
        if (m_sends) note("Releasing service lock...");
    }
    void lockReleaseFailed(const Error& cause) override {
        say(fmt::format("Warning: failed to release service lock: {}", cause.text()));
    }

    void apiSpecUnchanged() override { note("API spec unchanged - no upload needed"); }
    void apiSpecChanged(std::string_view oldHash, std::string_view newHash) override {
        note(fmt::format("API spec has changed (hash: {} -> {}) - will upload", oldHash, newHash));
    }
    void apiSpecAbsent() override { note("No existing API spec found - will upload"); }
    void apiSpecUploading() override {
        note(m_sends ? "Uploading API spec file..."
                     : "Dry run: the API spec file would be uploaded");
    }
    void apiSpecUploaded() override {
        if (m_sends) note("✅ API spec uploaded successfully!");
    }

    void apiSpecFound(const api::ApiSpec& spec) override {
        note(fmt::format("Found API specification: {} (hash: {})", spec.FilePath, spec.Hash));
    }
    void apiSpecNotFound() override { say("Warning: No API specification found for this service"); }
    void deletingSpecFile(std::string_view path) override {
        if (m_sends)
            note(fmt::format("Attempting to delete storage file: {}", path));
        else
            note(fmt::format("Dry run: storage file {} would be deleted", path));
    }
    void specFileDeleted() override {
        if (m_sends) note("✅ Storage file deleted successfully");
    }
    void specFileNotDeleted(std::string_view path, const Error& cause) override {
        say(fmt::format("Warning: Failed to delete storage file {}: {}", path, cause.text()));
        note("Continuing with API spec deletion...");
    }
    void deletingSpecRecord() override {
        note(m_sends ? "Deleting API specification from service..."
                     : "Dry run: the API specification would be deleted from the service");
    }

private:
    bool m_sends;
    bool m_quiet;
};

// What spec publish and spec delete set up before their work: the checked flags, the
// client and the writer the run's writes go through.
struct SpecRun {
    UnattendedSettings settings;
    std::unique_ptr<api::Client> client;
    std::unique_ptr<publish::ServiceWriter> writer;
    std::unique_ptr<SayReporter> shown;
};

// Nothing spec publish or spec delete does asks a question, so --yes has no prompt to
// answer; it is accepted all the same.
Result<SpecRun> startSpecRun(const SpecOptions& options) {
    VELTO_TRY(settings, CheckUnattended(options.unattended));
    VELTO_TRY(display, CheckDisplay(options.display));
    // On the heap, so that the writer's hold on it survives the run's move.
    auto client = std::make_unique<api::Client>(NewRunClient(
        settings, [](std::string_view line) { say(fmt::format("Warning: {}", line)); }));
    auto writer = NewRunWriter(options.unattended, *client);
    auto shown = std::make_unique<SayReporter>(writer->sends(), display.quiet);
    return SpecRun{settings, std::move(client), std::move(writer), std::move(shown)};
}

// Run the preamble on the project in `where` and require the project's
// service to exist already.
Result<publish::ServiceTarget> resolveService(const SpecRun& run, const WorkingFolder& where,
                                              CommandReport& report) {
    const api::Client& client = *run.client;
    publish::ServiceWorkflow workflow{
        .wording = preambleWording(),
        .whenMissing = publish::WhenMissing::Refuse,
        .opened =
            [&report](const publish::Account& account) {
                report.organization = account.organization;
            },
    };
    workflow.wording.enteringStep = [&report](std::string_view step) { report.step = step; };
    VELTO_TRY(prepared, PrepareService(client, *run.writer, where(), workflow, *run.shown));
    const project::VeltoConfig& project = prepared.account.project.config;
    report.service = ServiceReport{prepared.serviceID, project.Slug, project.Service, false};
    return publish::ServiceTarget{client, *run.writer, std::move(prepared.account.token),
                                  std::move(prepared.serviceID)};
}

// Run `work` under the service lock taken for `operation`. Once the lock is
// held, the release step runs on every way out, after the work's own lines;
// a failing release only warns. A writer that does not send holds no lock,
// so there is nothing to show of it.
Status underServiceLock(const publish::ServiceTarget& target, std::string_view operation,
                        bool forceLock, std::chrono::milliseconds wait, CommandReport& report,
                        SayReporter& shown, const std::function<Status()>& work) {
    report.step = "lock";
    const bool sends = target.writer.sends();
    shown.note(sends ? "Acquiring service lock..."
                     : "Dry run: no lock is taken and nothing is changed");
    VELTO_TRY(lock, publish::ServiceLockGuard::Acquire(target, operation, forceLock,
                                                       {.holderAsUserError = false}, shown, wait));
    if (sends) shown.note(fmt::format("Service locked until: {}", lock.lock().ExpiresAt.String()));
    report.step = "api-spec";
    return work();
}

// The platform keeps the file under its name alone, wherever it lies here.
// A relative path is the user's, from the folder the command runs in.
Status publishSpecFile(const publish::ServiceTarget& target, const WorkingFolder& where,
                       const std::string& specPath, publish::Reporter& shown,
                       publish::ApiSpecReport& report) {
    auto folder = where();
    if (!folder)
        return Fail(Error::Wrap("could not get absolute path for spec file", folder.error()));
    const std::filesystem::path absolute = *folder / specPath;
    std::string name = std::filesystem::path(specPath).filename().string();
    return publish::publishApiSpec(target, absolute, name, false, shown, report);
}

// The closing line: the command's success line, or a dry run's in its place.
void sayFinished(const publish::ServiceTarget& target, const CommandReport& report,
                 std::string_view success) {
    if (target.writer.sends())
        say(success);
    else
        say(report.changed() ? "Dry run complete: nothing was changed"
                             : "Dry run complete: nothing would change");
}

}  // namespace

Status runSpecPublish(const SpecOptions& options, const WorkingFolder& where,
                      const std::vector<std::string>& args, CommandReport& report) {
    VELTO_TRY(run, startSpecRun(options));
    const std::string& specPath = args.at(0);
    run.shown->note(fmt::format("Publishing OpenAPI spec: {}", specPath));
    report.step = "spec-file";

    // The file is checked before anything else is read. It is the user's
    // explicit choice, so it may lie anywhere; but a named pipe or a device
    // could keep the read from ever ending, so neither is taken.
    auto present = util::StatIfPresent(specPath);
    if (!present) return Fail(Error::Flatten("error accessing spec file", present.error()));
    if (!*present) return Fail(fmt::format("spec file not found: {}", specPath));
    if ((*present)->kind == util::FileKind::Other)
        return Fail(fmt::format("spec file is not a regular file: {}", specPath));
    // Any file at all would be stored as the service's API specification (a
    // README named by mistake replaces it), so the content is checked too,
    // before the lock and before any request.
    VELTO_TRY_STATUS(check::refuseNonOpenApiFile(specPath));

    VELTO_TRY(target, resolveService(run, where, report));
    report.apiSpec.emplace();
    return underServiceLock(
        target, "cli-spec-publish", options.forceLock, run.settings.waitLock, report, *run.shown,
        [&]() -> Status {
            if (auto published =
                    publishSpecFile(target, where, specPath, *run.shown, *report.apiSpec);
                !published)
                return Fail(Error::Flatten("error publishing API spec", published.error()));
            sayFinished(target, report, "✅ API specification published successfully!");
            return {};
        });
}

Status runSpecDelete(const SpecOptions& options, const WorkingFolder& where,
                     CommandReport& report) {
    VELTO_TRY(run, startSpecRun(options));
    run.shown->note("Deleting OpenAPI specification...");
    VELTO_TRY(target, resolveService(run, where, report));
    report.apiSpec.emplace();
    return underServiceLock(
        target, "cli-spec-delete", options.forceLock, run.settings.waitLock, report, *run.shown,
        [&]() -> Status {
            if (auto deleted = publish::deleteApiSpec(target, *run.shown, *report.apiSpec);
                !deleted)
                return Fail(Error::Flatten("error deleting API spec", deleted.error()));
            sayFinished(target, report, "✅ API specification deleted successfully!");
            return {};
        });
}

namespace {

// spec publish and spec delete declare the same flags, each on its own object.
void addSpecFlags(cli::Command& cmd, SpecOptions& options) {
    cmd.addFlag(cli::BoolFlag("yes", 'y', &options.yes, false,
                              "Automatically answer 'yes' to all prompts"));
    cmd.addFlag(cli::BoolFlag("force-lock", '\0', &options.forceLock, false,
                              "Force acquisition of service lock even if locked by another "
                              "process"));
    AddUnattendedFlags(cmd, options.unattended);
    AddQuietFlag(cmd, options.display);
}

}  // namespace

std::unique_ptr<cli::Command> NewSpecPublishCommand(const WorkingFolder& where,
                                                    std::shared_ptr<SpecOptions> options) {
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
    if (!options) options = std::make_shared<SpecOptions>();
    addSpecFlags(*cmd, *options);
    cmd->setArgs(cli::ArgsRule::Exactly(1));
    cmd->setHandler(ReportedHandler(
        "spec publish", options->unattended,
        [options, where](const std::vector<std::string>& args, CommandReport& report) {
            return runSpecPublish(*options, where, args, report);
        }));
    cmd->setWordsRefused(ReportedWordsRefused("spec publish"));
    return cmd;
}

std::unique_ptr<cli::Command> NewSpecDeleteCommand(const WorkingFolder& where,
                                                   std::shared_ptr<SpecOptions> options) {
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
    if (!options) options = std::make_shared<SpecOptions>();
    addSpecFlags(*cmd, *options);
    cmd->setArgs(cli::ArgsRule::None());
    cmd->setHandler(
        ReportedHandler("spec delete", options->unattended,
                        [options, where](const std::vector<std::string>&, CommandReport& report) {
                            return runSpecDelete(*options, where, report);
                        }));
    cmd->setWordsRefused(ReportedWordsRefused("spec delete"));
    return cmd;
}

std::unique_ptr<cli::Command> NewSpecCommand(const WorkingFolder& where) {
    auto spec = std::make_unique<cli::Command>(
        "spec", "OpenAPI specification management commands",
        "Commands for working with OpenAPI specifications in VeltoDocs platform.");
    // Prints its own help when no sub-command is named; a word that names
    // none is refused by the parser as a mistyped command.
    spec->setHandler(PrintHelpHandler());
    spec->addCommand(NewSpecPublishCommand(where));
    spec->addCommand(NewSpecDeleteCommand(where));
    return spec;
}

}  // namespace velto::cmd
