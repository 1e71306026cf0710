/*
 * Publishes, deletes and compares OpenAPI specifications, and builds the command tree that offers
 * this. Publish and delete follow one path: startSpecRun checks the flags and makes client, writer
 * and reporter, resolveService finds the project's service, and underServiceLock runs the work
 * while the lock is held. A CommandReport goes along by reference and takes the current step, so a
 * failed run can still say how far it came. Diff reads two documents, compares them, prints the
 * result and turns the counts into an error or an exit status. RefuseBreakingApiSpec uses the same
 * comparison as a gate before a publish.
 */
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
#include "reporting/annotations.hpp"
#include "reporting/console_reporter.hpp"
#include "specdiff/diff.hpp"
#include "specdiff/document.hpp"
#include "specdiff/published.hpp"
#include "specdiff/report.hpp"
#include "util/file_system.hpp"
#include "version/version.hpp"

namespace velto::cmd {

namespace {

// The spec commands print plain lines: no styles, no spinner. Most of them
// show what the platform reported (names, paths, hashes), so control
// characters are shown escaped.
void say(std::string_view line) {
    // Human output, not WriteOut: under --json, ReportedHandler moves human output to standard
    // error, which leaves standard output to the report.
    console::WriteHuman(fmt::format("{}\n", console::EscapeControls(line)));
}

// Starts with a line break so that the hint stands on its own line below the message it is
// appended to.
constexpr const char* kLoginHint = "\nUse 'velto auth login' to set up an API token";

// The spec commands flatten every preamble failure into plain text.
publish::PreambleWording preambleWording() {
    // The callbacks capture nothing, so publish, delete and diff can share this wording.
    // enteringStep is left unset: resolveService fills it in because it has a report to write to,
    // while fetchPublished has none.
    return {
        .projectFailed =
            [](Error cause) { return Error::Flatten("error loading velto.yaml", cause); },
        .noToken =
            [](const config::Config& store) {
                // Without a current name or any stored token there is nothing to name. With
                // Current set to 'work' and tokens stored under other names, the second message
                // says that 'work' was not found.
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
    // `sends` has to match the writer the run uses, since it chooses between reporting an action
    // and announcing what would happen; startSpecRun takes it from writer->sends().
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
    // Goes to say directly, past the quiet check in note.
    void warning(std::string_view text) override { say(fmt::format("Warning: {}", text)); }
    void header(std::string_view title) override { note(title); }
    void keyValue(std::string_view key, std::string_view value) override {
        note(fmt::format("{}: {}", key, value));
    }
    // Plain lines leave no room for a progress display, so the step comes from a QuietReporter
    // made for this one call. The caller owns the returned object.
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
        // Shown even when quiet: a run that waits for the lock would otherwise look stuck for as
        // long as --wait-lock allows.
        say(reporting::WaitingForLockLine(holder, left));
    }
    void releasingLock() override {
        // A run that does not send took no lock, so announcing a release would be untrue.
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
        // In a dry run this line stands for the whole upload, because apiSpecUploaded then prints
        // nothing.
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
        // As with the upload, a dry run is told here what would happen, and specFileDeleted stays
        // silent for it.
        if (m_sends)
            note(fmt::format("Attempting to delete storage file: {}", path));
        else
            note(fmt::format("Dry run: storage file {} would be deleted", path));
    }
    void specFileDeleted() override {
        if (m_sends) note("✅ Storage file deleted successfully");
    }
    void specFileNotDeleted(std::string_view path, const Error& cause) override {
        // The warning is shown even when quiet; the line after it is mere progress and is dropped
        // then.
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
    // Members are destroyed in reverse order, so the writer goes before the client it was made
    // with. Keep the client declared above it.
    std::unique_ptr<api::Client> client;
    std::unique_ptr<publish::ServiceWriter> writer;
    std::unique_ptr<SayReporter> shown;
};

// Nothing spec publish or spec delete does asks a question, so --yes has no prompt to
// answer; it is accepted all the same.
Result<SpecRun> startSpecRun(const SpecOptions& options) {
    // Both checks come before the client is made, so a bad value such as --retries abc ends the
    // run before any request.
    VELTO_TRY(settings, CheckUnattended(options.unattended));
    VELTO_TRY(display, CheckDisplay(options.display));
    // On the heap, so that the writer's hold on it survives the run's move.
    auto client = std::make_unique<api::Client>(NewRunClient(
        settings, [](std::string_view line) { say(fmt::format("Warning: {}", line)); }));
    // NewRunWriter turns the dry-run flag into a kind of writer. The reporter, the lock lines and
    // the closing line then ask sends() instead of the flag, so what is said follows the writer
    // actually in use.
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
                // Recorded by callback and not from the final result, so that a run failing later
                // in the preamble still names its organization in the report.
                report.organization = account.organization;
            },
    };
    // Keeps report.step current while the preamble runs; when the preamble fails, failedStep gives
    // the last step entered.
    workflow.wording.enteringStep = [&report](std::string_view step) { report.step = step; };
    // where() is passed on unchecked: PrepareService takes the Result itself and words an unknown
    // folder as a project failure.
    VELTO_TRY(prepared, PrepareService(client, *run.writer, where(), workflow, *run.shown));
    const project::VeltoConfig& project = prepared.account.project.config;
    // The ID is copied here, before the return below moves it into the target; in the other order
    // the report would get a moved-from value. `created` is false because WhenMissing::Refuse
    // makes a missing service an error.
    report.service = ServiceReport{prepared.serviceID, project.Slug, project.Service, false};
    // The target works on the writer that `run` owns, so `run` has to outlive it. Both callers
    // keep `run` as a local until their work is done.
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
    // Set before the attempt, so that a lock that is refused or not freed in time is reported
    // under this step.
    report.step = "lock";
    const bool sends = target.writer.sends();
    shown.note(sends ? "Acquiring service lock..."
                     : "Dry run: no lock is taken and nothing is changed");
    // The guard is a local of this function and so outlives the call to work below. An error here
    // returns before work is called, so nothing is published or deleted without passing this
    // point.
    VELTO_TRY(lock, publish::ServiceLockGuard::Acquire(target, operation, forceLock,
                                                       {.holderAsUserError = false}, shown, wait));
    // A dry run's guard stands for no real lock, so it has no expiry worth showing.
    if (sends) shown.note(fmt::format("Service locked until: {}", lock.lock().ExpiresAt.String()));
    // From here a failure belongs to the specification and no longer to the lock.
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
    // With the folder /work and the argument api/openapi.yaml this gives /work/api/openapi.yaml,
    // and the name below is openapi.yaml. An absolute argument replaces the folder, as
    // std::filesystem's operator/ does.
    const std::filesystem::path absolute = *folder / specPath;
    std::string name = std::filesystem::path(specPath).filename().string();
    return publish::publishApiSpec(target, absolute, name, false, shown, report);
}

// The closing line: the command's success line, or a dry run's in its place.
void sayFinished(const publish::ServiceTarget& target, const CommandReport& report,
                 std::string_view success) {
    // Uses say and not note, so the closing line appears even in a quiet run. A sending run gets
    // the success line whether or not anything changed; in a dry run changed() speaks of planned
    // changes and picks between the two texts.
    if (target.writer.sends())
        say(success);
    else
        say(report.changed() ? "Dry run complete: nothing was changed"
                             : "Dry run complete: nothing would change");
}

// The local file at `path`, from the folder the command runs in.
Result<specdiff::Document> readLocalSpec(const WorkingFolder& where, const std::string& path) {
    auto folder = where();
    if (!folder) return Fail(FolderUnknown(folder.error()));
    // The joined path is the one to read, while the path as the user typed it is kept beside it as
    // the text to show.
    return specdiff::ReadDocumentFile(util::PathInput(*folder / util::PathInput(path), path));
}

// Adds an s unless n is exactly 1: "1 warning", "2 warnings", and also "0 warnings". `what` must
// therefore be a noun with a regular plural.
std::string changeCount(std::size_t n, std::string_view what) {
    return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s");
}

// spec diff's one-path form finds the service as spec publish does, but
// only reads: its lines go to standard error, so that standard output holds
// the comparison alone in every format.
class DiffReporter : public publish::QuietReporter {
public:
    void info(std::string_view text) override { tell(text); }
    void warning(std::string_view text) override { tell(fmt::format("Warning: {}", text)); }
    void organization(const api::OrganizationInfo& org) override {
        tell(fmt::format("Using organization: {}", org.Name));
    }
    void usingService(std::string_view name, std::string_view id) override {
        tell(fmt::format("Using service '{}' with ID: {}", name, id));
    }

private:
    // WriteErr and not say: human output goes to standard error only when SetHumanOutputOnStderr
    // asks for it, and spec diff never does.
    static void tell(std::string_view line) {
        console::WriteErr(fmt::format("{}\n", console::EscapeControls(line)));
    }
};

// The two documents of a comparison and the names they are shown by.
struct DiffInputs {
    // The order matters: Compare takes the older document first, and `sides` names the two in the
    // same order. Swapped, a removal would read as an addition.
    specdiff::Document before;
    specdiff::Document after;
    specdiff::Sides sides;
};

// The service's published specification, found as spec publish finds the
// service; nothing is written and no lock is taken.
Result<specdiff::Document> fetchPublished(const WorkingFolder& where, std::string& name) {
    SpecOptions planning;
    // Dry run makes NewRunWriter return a planning writer, so the preamble shared with publish is
    // given nothing that sends changes.
    planning.unattended.dryRun = true;
    // spec diff has no --retries flag and `planning` leaves the text empty, so a retry count can
    // come only from VELTO_RETRIES. A malformed value there fails the comparison.
    VELTO_TRY(settings, CheckUnattended(planning.unattended));
    api::Client client = NewRunClient(settings, [](std::string_view line) {
        console::WriteErr(fmt::format("Warning: {}\n", console::EscapeControls(line)));
    });
    auto writer = NewRunWriter(planning.unattended, client);
    DiffReporter shown;
    publish::ServiceWorkflow workflow{.wording = preambleWording(),
                                      .whenMissing = publish::WhenMissing::Refuse};
    VELTO_TRY(prepared, PrepareService(client, *writer, where(), workflow, shown));
    VELTO_TRY(published,
              specdiff::FetchPublishedSpec(client, prepared.account.token, prepared.serviceID,
                                           specdiff::kMaxDocumentSize));
    const std::string& service = prepared.account.project.config.Service;
    // An empty result means that the service exists but has no published specification. For a
    // comparison that is an error, whereas RefuseBreakingApiSpec lets the publish go on.
    if (!published)
        return Fail(fmt::format("service '{}' has no published API spec to compare with", service));
    // Returned through the reference so that reports can tell the sides apart, for example
    // "openapi.yaml (published)" against the local path.
    name = fmt::format("{} (published)", published->record.FilePath);
    // Moves only the text out; the record beside it is untouched.
    auto doc = specdiff::Document::Parse(std::move(published->text));
    if (!doc) return Fail(fmt::format("the published API spec: {}", doc.error().text()));
    return doc;
}

// Expects one or two arguments, which the command's handler checks first: back() on an empty list
// is undefined. The last argument is the new document in both forms, so "diff a.yaml b.yaml"
// compares a with b, and "diff b.yaml" compares the published one with b.
Result<DiffInputs> diffInputs(const WorkingFolder& where, const std::vector<std::string>& args) {
    const std::string& newPath = args.back();
    if (args.size() == 2) {
        VELTO_TRY(before, readLocalSpec(where, args[0]));
        VELTO_TRY(after, readLocalSpec(where, newPath));
        return DiffInputs{std::move(before), std::move(after), {args[0], newPath}};
    }
    // The local file first: a mistyped path fails before any request.
    VELTO_TRY(after, readLocalSpec(where, newPath));
    std::string name;
    VELTO_TRY(before, fetchPublished(where, name));
    return DiffInputs{std::move(before), std::move(after), {name, newPath}};
}

// Lets the handler turn a bad level into a usage error before any file is read. runSpecDiff
// accepts the same words for its direct callers, so a new level has to be added in both places and
// to the flag's choices.
Status checkFailOn(const std::string& level) {
    if (level.empty() || level == "breaking" || level == "warning") return {};
    return Fail(fmt::format("invalid --fail-on \"{}\": use breaking or warning", level));
}

std::string diffOutput(const std::vector<specdiff::Change>& changes, const specdiff::Sides& sides,
                       specdiff::Format format) {
    // There is no default case, so a compiler that checks enum switches can point out a format
    // added later. Text leaves the switch and is built by the final return.
    switch (format) {
        case specdiff::Format::Json:
            return specdiff::JsonReport(changes, sides);
        case specdiff::Format::Github:
            return reporting::GithubAnnotations(specdiff::ToAnnotations(changes, sides)) +
                   specdiff::SummaryLine(specdiff::CountChanges(changes)) + "\n";
        case specdiff::Format::Sarif:
            return reporting::SarifLog({"velto", version::Version, ""},
                                       specdiff::ToAnnotations(changes, sides));
        case specdiff::Format::Text:
            break;
    }
    return specdiff::TextReport(changes, sides);
}

}  // namespace

// Returns an error when the comparison cannot be made or when --fail-on is met, and otherwise the
// exit status for the process. The handler stores that status; nothing here touches it.
Result<int> runSpecDiff(const SpecDiffOptions& options, const WorkingFolder& where,
                        const std::vector<std::string>& args) {
    VELTO_TRY(format, specdiff::ParseFormat(options.format));
    if (!options.failOn.empty() && options.failOn != "breaking" && options.failOn != "warning")
        return Fail(
            fmt::format("invalid --fail-on \"{}\": use breaking or warning", options.failOn));
    VELTO_TRY(inputs, diffInputs(where, args));
    auto changes = specdiff::Compare(inputs.before, inputs.after);
    if (!changes) return Fail(Error::Flatten("error comparing API specs", changes.error()));
    // Written before the counts are judged, so the user sees the changes even when --fail-on then
    // makes the run fail.
    console::WriteOut(diffOutput(*changes, inputs.sides, format));
    const specdiff::Counts counts = specdiff::CountChanges(*changes);
    // --fail-on is judged before --exit-code: with one breaking change and both flags given, the
    // run ends in this error and not in kExitChanges.
    if (options.failOn == "breaking" && counts.breaking > 0)
        return Fail(fmt::format("found {}", changeCount(counts.breaking, "breaking change")));
    // The warning level includes the one above it. Two warnings and nothing breaking fail with
    // "found 0 breaking changes and 2 warnings", and a single breaking change alone fails too.
    if (options.failOn == "warning" && counts.breaking + counts.warning > 0)
        return Fail(fmt::format("found {} and {}", changeCount(counts.breaking, "breaking change"),
                                changeCount(counts.warning, "warning")));
    return options.exitCode && counts.total() > 0 ? kExitChanges : 0;
}

namespace {}  // namespace

// Success means that the publish may go on, an error that it must not. It only fetches and reads,
// so it can run before the lock is taken. Failing to fetch the published file, to read the local
// one or to compare them also stops the publish.
Status RefuseBreakingApiSpec(const api::Client& client, const publish::ServiceTarget& target,
                             const util::PathInput& localFile, bool allowBreaking,
                             const GateLines& show) {
    VELTO_TRY(published, specdiff::FetchPublishedSpec(client, target.token, target.serviceID,
                                                      specdiff::kMaxDocumentSize));
    // A first publish has no clients to break, so it passes without the local file being read
    // here.
    if (!published) {
        show.info("No published API spec to compare with");
        return {};
    }
    // Only the text is moved; published->record is still needed below for the name of the old
    // side.
    auto before = specdiff::Document::Parse(std::move(published->text));
    if (!before) {
        // Nothing can be judged against a file that cannot be read; the
        // publish replaces it.
        show.warning(fmt::format("the published API spec could not be read ({}); not compared",
                                 before.error().text()));
        return {};
    }
    VELTO_TRY(after, specdiff::ReadDocumentFile(localFile));
    auto changes = specdiff::Compare(*before, after);
    if (!changes) return Fail(Error::Flatten("error comparing API specs", changes.error()));
    const specdiff::Sides sides{published->record.FilePath, localFile.shown()};
    std::vector<specdiff::Change> breaking;
    // Copies instead of moving, because *changes is counted as a whole further down.
    for (auto& change : *changes)
        if (change.level == specdiff::Level::Breaking) breaking.push_back(change);
    for (const auto& line : specdiff::ChangeLines(breaking, sides)) show.info(line);
    // The summary covers changes of every level, though only breaking ones were listed. With two
    // breaking changes and one warning, two are listed and all three are counted.
    show.info(fmt::format("Compared with the published API spec: {}",
                          specdiff::SummaryLine(specdiff::CountChanges(*changes))));
    if (breaking.empty()) return {};
    // Reached only with at least one breaking change. The flag turns the refusal into a warning
    // that still names their number.
    if (allowBreaking) {
        show.warning(fmt::format("publishing {} (--allow-breaking)",
                                 changeCount(breaking.size(), "breaking change")));
        return {};
    }
    return Fail(
        fmt::format("the API spec has {} against the published one; nothing was published (use "
                    "--allow-breaking to publish it anyway)",
                    changeCount(breaking.size(), "breaking change")));
}

// Works from the cheapest check to the costliest: flags, local file, service, optional comparison,
// then lock and upload. A failure in the earlier stages leaves the platform unchanged and no lock
// behind.
Status runSpecPublish(const SpecOptions& options, const WorkingFolder& where,
                      const std::vector<std::string>& args, CommandReport& report) {
    VELTO_TRY(run, startSpecRun(options));
    // The command's Exactly(1) rule ensures that this argument exists; a direct caller passing
    // none gets an exception from at().
    const std::string& specPath = args.at(0);
    run.shown->note(fmt::format("Publishing OpenAPI spec: {}", specPath));
    report.step = "spec-file";

    // The file is checked before anything else is read. It is the user's
    // explicit choice, so it may lie anywhere; but a named pipe or a device
    // could keep the read from ever ending, so neither is taken.
    auto present = util::StatIfPresent(specPath);
    // Two separate outcomes: the outer error means that the path could not be examined, the empty
    // value inside it that nothing is there.
    if (!present) return Fail(Error::Flatten("error accessing spec file", present.error()));
    if (!*present) return Fail(fmt::format("spec file not found: {}", specPath));
    if ((*present)->kind == util::FileKind::Other)
        return Fail(fmt::format("spec file is not a regular file: {}", specPath));
    // Any file at all would be stored as the service's API specification (a
    // README named by mistake replaces it), so the content is checked too,
    // before the lock and before any request.
    VELTO_TRY_STATUS(check::refuseNonOpenApiFile(specPath));

    VELTO_TRY(target, resolveService(run, where, report));
    // Either flag asks for the comparison, and --allow-breaking wins when both are given, since it
    // alone is passed on. Coming before the lock, a refusal here never holds up other publishers.
    if (options.failOnBreaking || options.allowBreaking) {
        report.step = "api-spec-diff";
        auto folder = where();
        if (!folder) return Fail(FolderUnknown(folder.error()));
        // Both callbacks end in say, so the comparison is shown even in a quiet run.
        const GateLines lines{.info = say, .warning = [](std::string_view text) {
                                  say(fmt::format("Warning: {}", text));
                              }};
        VELTO_TRY_STATUS(RefuseBreakingApiSpec(
            *run.client, target, util::PathInput(*folder / util::PathInput(specPath), specPath),
            options.allowBreaking, lines));
    }
    // Must precede the call below, whose work dereferences it. It also gives the report an apiSpec
    // entry when the lock is refused.
    report.apiSpec.emplace();
    // The work captures locals by reference, which is sound because underServiceLock calls it
    // before returning and does not keep it.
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

// Same course as publish without the file checks and the comparison.
Status runSpecDelete(const SpecOptions& options, const WorkingFolder& where,
                     CommandReport& report) {
    VELTO_TRY(run, startSpecRun(options));
    run.shown->note("Deleting OpenAPI specification...");
    VELTO_TRY(target, resolveService(run, where, report));
    // Filled before the lock for the same two reasons as in publish.
    report.apiSpec.emplace();
    return underServiceLock(
        target, "cli-spec-delete", options.forceLock, run.settings.waitLock, report, *run.shown,
        [&]() -> Status {
            // On failure the closing line is skipped and the error goes back through
            // underServiceLock, whose guard is then released.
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
    // The flags keep pointers into `options`, so that object has to live as long as the command.
    // The handlers see to it by holding the shared pointer.
    cmd.addFlag(cli::BoolFlag("yes", 'y', &options.yes, false,
                              "Automatically answer 'yes' to all prompts"));
    cmd.addFlag(cli::BoolFlag("force-lock", '\0', &options.forceLock, false,
                              "Force acquisition of service lock even if locked by another "
                              "process"));
    AddUnattendedFlags(cmd, options.unattended);
    AddQuietFlag(cmd, options.display);
}

}  // namespace

// Passing `options` lets a caller keep hold of the object that the parser fills; with none given,
// the command makes its own.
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
    cmd->addFlag(cli::BoolFlag("fail-on-breaking", '\0', &options->failOnBreaking, false,
                               "Refuse a breaking change against the published spec"));
    cmd->addFlag(cli::BoolFlag("allow-breaking", '\0', &options->allowBreaking, false,
                               "Show breaking changes against the published spec but publish"));
    cmd->setArgs(cli::ArgsRule::Exactly(1));
    // ReportedHandler keeps a reference to options->unattended, not a copy. The function given to
    // it captures the shared pointer and is stored in the same handler, so the reference stays
    // valid. `where` is captured by value.
    cmd->setHandler(ReportedHandler(
        "spec publish", options->unattended,
        [options, where](const std::vector<std::string>& args, CommandReport& report) {
            return runSpecPublish(*options, where, args, report);
        }));
    // The handler does not run when the parser refuses the words, so this supplies the --json
    // report for that case. The name has to match the one given to ReportedHandler.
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
    // Holds `options` by shared pointer for the same reason as publish; the arguments are ignored
    // because the rule above admits none.
    cmd->setHandler(
        ReportedHandler("spec delete", options->unattended,
                        [options, where](const std::vector<std::string>&, CommandReport& report) {
                            return runSpecDelete(*options, where, report);
                        }));
    cmd->setWordsRefused(ReportedWordsRefused("spec delete"));
    return cmd;
}

std::unique_ptr<cli::Command> NewSpecDiffCommand(const WorkingFolder& where,
                                                 std::shared_ptr<SpecDiffOptions> options) {
    auto cmd = std::make_unique<cli::Command>(
        "diff [old-spec] <new-spec>",
        "Show what changed between two OpenAPI specifications and what it breaks",
        "Compare two OpenAPI (3.0, 3.1) or Swagger (2.0) specifications, in JSON or YAML, and\n"
        "classify every change by what it does to the API's existing clients: breaking (a\n"
        "removed operation, a new required parameter, a narrowed type, a removed response\n"
        "property...), warning or info. Each change is shown with its rule name, its place in\n"
        "the new file and what it was and is.\n"
        "\n"
        "With two paths, both files are local: no token and no network are needed. With one\n"
        "path, the file is compared with the specification the service in velto.yaml has\n"
        "published; the service and token are found as spec publish finds them, and nothing\n"
        "is changed and no lock is taken.\n"
        "\n"
        "The command exits with status 0 whatever it finds, unless --fail-on names a level\n"
        "(status 1 when a change at that level or above is found) or --exit-code is given\n"
        "(status 2 when there is any change).");
    if (!options) options = std::make_shared<SpecDiffOptions>();
    SpecDiffOptions& f = *options;
    cli::Flag format = cli::TextFlag("format", '\0', &f.format, "text",
                                     "Output format: text, json, github or sarif");
    // ParseFormat decides what is accepted, so a format added there has to be added here to be
    // offered.
    format.choices = {"text", "json", "github", "sarif"};  // offered by completion
    cmd->addFlag(std::move(format));
    cli::Flag failOn = cli::TextFlag("fail-on", '\0', &f.failOn, "",
                                     "Exit with status 1 on a change at this level or above: "
                                     "breaking or warning");
    failOn.choices = {"breaking", "warning"};
    cmd->addFlag(std::move(failOn));
    cmd->addFlag(cli::BoolFlag("exit-code", '\0', &f.exitCode, false,
                               "Exit with status 2 when there are changes"));
    // Changes are about the files, not the command line: usage text after
    // them would only push them off the screen.
    cmd->setHandlerErrorsShowUsage(false);
    // Checks count, format and level itself, so that these mistakes become usage errors, while
    // errors from the comparison are shown without usage text. It is not wrapped in
    // ReportedHandler, as this command has no --json report.
    cmd->setHandler([options, where](const cli::Invocation& inv) -> Status {
        if (inv.args.empty() || inv.args.size() > 2)
            return inv.usageError(
                Error(fmt::format("accepts 1 or 2 arg(s), received {}", inv.args.size())));
        if (auto format = specdiff::ParseFormat(options->format); !format)
            return inv.usageError(format.error());
        if (auto level = checkFailOn(options->failOn); !level) return inv.usageError(level.error());
        VELTO_TRY(status, runSpecDiff(*options, where, inv.args));
        // The pointer may be null when the caller does not want a status. It is reached only on
        // success; a failed run leaves the status alone.
        if (inv.exitStatus) *inv.exitStatus = status;
        return {};
    });
    return cmd;
}

// Each sub-command gets its own fresh options, since none are passed, and all three work in the
// same `where`.
std::unique_ptr<cli::Command> NewSpecCommand(const WorkingFolder& where) {
    auto spec = std::make_unique<cli::Command>(
        "spec", "OpenAPI specification management commands",
        "Commands for working with OpenAPI specifications in VeltoDocs platform.");
    // Prints its own help when no sub-command is named; a word that names
    // none is refused by the parser as a mistyped command.
    spec->setHandler(PrintHelpHandler());
    spec->addCommand(NewSpecPublishCommand(where));
    spec->addCommand(NewSpecDeleteCommand(where));
    spec->addCommand(NewSpecDiffCommand(where));
    return spec;
}

}  // namespace velto::cmd
