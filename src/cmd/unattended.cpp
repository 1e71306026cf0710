/*
 * Gives commands that run without a user their common behaviour: retries, waiting for a lock, dry
 * runs, distinct exit statuses and a JSON report. CheckUnattended turns the raw flag texts into
 * settings, from which NewRunClient and NewRunWriter make what a run talks through.
 * ReportedHandler wraps a command's function, hands it a CommandReport to fill and then derives
 * both the JSON and the exit status from that report and the outcome. ReportedWordsRefused writes
 * the same kind of report when the parser refuses the words and no handler runs.
 */
#include "cmd/unattended.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "console/console.hpp"
#include "console/escape.hpp"
#include "publish/planning_writer.hpp"
#include "publish/service_lock.hpp"
#include "util/duration.hpp"
#include "util/interrupt.hpp"

namespace velto::cmd {
namespace {

using nlohmann::ordered_json;
using std::chrono::milliseconds;

// More retries than this only keep a broken run going for hours.
constexpr int kMostRetries = 100;

// Accepts digits only, so "-1", "+5" and " 3" are refused, while "007" is read as 7. `source`
// names the flag or variable in the message, since both go through here.
Result<int> parseRetries(std::string_view text, std::string_view source) {
    auto invalid = [&](std::string_view why) {
        return Fail(fmt::format("invalid argument \"{}\" for {}: {}", text, source, why));
    };
    // The length limit keeps n at 999 or less, so the sum below cannot overflow; "1000" is refused
    // here and "101" by the range check at the end.
    if (text.empty() || text.size() > 3) return invalid("must be a whole number from 0 to 100");
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return invalid("must be a whole number from 0 to 100");
        n = n * 10 + (c - '0');
    }
    if (n > kMostRetries) return invalid("must be a whole number from 0 to 100");
    return n;
}

// A missing value becomes null and its key stays, so readers of the report find the same keys
// whether or not the value is known.
ordered_json optionalJson(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json fileJson(const publish::FileEntry& file) {
    ordered_json j = ordered_json::object();
    j["path"] = file.path;
    j["size"] = file.size ? ordered_json(*file.size) : ordered_json(nullptr);
    j["hash"] = optionalJson(file.hash);
    j["storageUrl"] = optionalJson(file.storageUrl);
    return j;
}

// The lists start as arrays, so an empty one is written as [] and not as null.
ordered_json changesJson(const publish::FileChanges& changes) {
    ordered_json j = ordered_json::object();
    auto list = [](const std::vector<publish::FileEntry>& files) {
        ordered_json out = ordered_json::array();
        for (const auto& file : files) out.push_back(fileJson(file));
        return out;
    };
    j["uploaded"] = list(changes.uploaded);
    j["deleted"] = list(changes.deleted);
    j["unchanged"] = list(changes.unchanged);
    ordered_json moved = ordered_json::array();
    // nlohmann/json reads a braced list of pairs that begin with a string as an object, so each
    // move becomes {"from": ..., "to": ...}.
    for (const auto& move : changes.moved) moved.push_back({{"from", move.from}, {"to", move.to}});
    j["moved"] = std::move(moved);
    j["drifted"] = changes.drifted;
    return j;
}

// These words end up in the JSON report, so renaming one changes what scripts read. With no
// default case, a compiler that checks enum switches can flag a status added later; "unknown"
// catches a value outside the list.
std::string_view statusName(publish::ApiSpecStatus status) {
    switch (status) {
        case publish::ApiSpecStatus::NotConfigured:
            return "not-configured";
        case publish::ApiSpecStatus::Missing:
            return "missing";
        case publish::ApiSpecStatus::Unchanged:
            return "unchanged";
        case publish::ApiSpecStatus::Changed:
            return "changed";
        case publish::ApiSpecStatus::Uploaded:
            return "uploaded";
        case publish::ApiSpecStatus::Deleted:
            return "deleted";
        case publish::ApiSpecStatus::Absent:
            return "absent";
    }
    return "unknown";
}

ordered_json apiSpecJson(const publish::ApiSpecReport& spec) {
    ordered_json j = ordered_json::object();
    j["status"] = statusName(spec.status);
    // These two states have no file to describe, so the entry holds the status alone.
    if (spec.status == publish::ApiSpecStatus::NotConfigured ||
        spec.status == publish::ApiSpecStatus::Absent)
        return j;
    ordered_json file = fileJson(spec.file);
    // Copies the file's keys to the same level as status, so path, size, hash and storageUrl stand
    // beside it and not in an object of their own.
    for (auto& [key, value] : file.items()) j[key] = value;
    j["previousHash"] = optionalJson(spec.previousHash);
    // Left out when unset, unlike previousHash, which is written as null.
    if (spec.fileDeleted) j["fileDeleted"] = *spec.fileDeleted;
    return j;
}

ordered_json serviceJson(const CommandReport& report) {
    // A run that failed before its service was found reports null here.
    if (!report.service) return nullptr;
    const ServiceReport& s = *report.service;
    ordered_json j = ordered_json::object();
    j["id"] = optionalJson(s.id);
    j["slug"] = s.slug;
    j["name"] = s.name;
    j["created"] = s.created;
    return j;
}

ordered_json errorJson(const Error& error, std::string_view step) {
    ordered_json j = ordered_json::object();
    // A user error keeps message and suggestion apart, so each gets its own key; any other error
    // is given as its full text.
    j["message"] = error.isUserError() ? error.message() : error.text();
    if (error.isUserError() && !error.suggestion().empty()) j["suggestion"] = error.suggestion();
    j["step"] = step;
    return j;
}

}  // namespace

// Any one part is enough. In a dry run this tells of planned changes, which is how --dry-run
// --exit-code can announce work to be done.
bool CommandReport::changed() const {
    if (service && service->created) return true;
    if (publish && publish->changed()) return true;
    return apiSpec && apiSpec->changed();
}

std::string CommandReport::failedStep() const {
    // The publish part's own step is preferred when it has one; otherwise the step last set by the
    // command is used.
    if (publish && !publish->step.empty()) return publish->step;
    return step;
}

// Empty text counts as "flag not given". A --retries value wins, and the environment variable is
// then not even parsed, so a malformed one does no harm; with neither, the default in
// UnattendedSettings stays.
Result<UnattendedSettings> CheckUnattended(const UnattendedOptions& flags) {
    UnattendedSettings settings;
    if (!flags.retries.empty()) {
        VELTO_TRY(n, parseRetries(flags.retries, "\"--retries\" flag"));
        settings.retries = n;
    } else if (const char* env = std::getenv("VELTO_RETRIES"); env && *env) {
        VELTO_TRY(n, parseRetries(env, "VELTO_RETRIES"));
        settings.retries = n;
    }
    if (!flags.waitLock.empty()) {
        auto wait = util::ParseDuration(flags.waitLock);
        if (!wait)
            return Fail(fmt::format("invalid argument \"{}\" for \"--wait-lock\" flag: {}",
                                    flags.waitLock, wait.error().text()));
        settings.waitLock = *wait;
    }
    return settings;
}

api::Client NewRunClient(const UnattendedSettings& settings,
                         std::function<void(std::string_view line)> warn) {
    api::RetryPolicy policy;
    policy.retries = settings.retries;
    // The client keeps this callback, so `warn` is moved into it and whatever it captures must
    // live as long as the client. `warn` must not be empty; it gets one line without prefix or
    // line break.
    policy.notify = [warn = std::move(warn)](const api::RetryNotice& notice) {
        warn(fmt::format("Retrying {} in {} after {} (retry {} of {})",
                         console::EscapeControls(notice.operation),
                         util::FormatDuration(notice.wait), console::EscapeControls(notice.cause),
                         notice.retry, notice.retries));
    };
    return api::NewClient(std::move(policy));
}

// The sending writer works through `client`, which therefore has to outlive it; the planning
// writer is not given the client at all.
std::unique_ptr<publish::ServiceWriter> NewRunWriter(const UnattendedOptions& flags,
                                                     const api::Client& client) {
    if (flags.dryRun) return std::make_unique<publish::PlanningWriter>();
    return publish::NewSendingWriter(client);
}

Result<publish::PreparedService> PrepareService(const api::Client& client,
                                                publish::ServiceWriter& writer,
                                                const Result<std::filesystem::path>& folder,
                                                const publish::ServiceWorkflow& workflow,
                                                publish::Reporter& out) {
    if (folder) return publish::prepareService(client, writer, *folder, workflow, out);
    // The shared preamble is not reached without a folder, so its "project" step is entered here
    // for the report. The callback is optional: spec diff leaves it unset.
    if (workflow.wording.enteringStep) workflow.wording.enteringStep("project");
    return Fail(workflow.wording.projectFailed(FolderUnknown(folder.error())));
}

void AddUnattendedFlags(cli::Command& command, UnattendedOptions& flags) {
    command.addFlag(cli::BoolFlag("dry-run", '\0', &flags.dryRun, false,
                                  "Show what would change without changing anything"));
    command.addFlag(cli::BoolFlag("exit-code", '\0', &flags.exitCode, false,
                                  "Exit 2 when there were changes to make, 0 when none, 3 when "
                                  "locked"));
    command.addFlag(cli::BoolFlag("json", '\0', &flags.json, false,
                                  "Print a JSON report; other output goes to standard error"));
    // The empty default is what lets CheckUnattended tell an absent flag from a given one and fall
    // back to the variable.
    command.addFlag(cli::TextFlag("retries", '\0', &flags.retries, "",
                                  "Retry transient failures up to N times (default "
                                  "$VELTO_RETRIES, else 0)"));
    command.addFlag(cli::TextFlag("wait-lock", '\0', &flags.waitLock, "",
                                  "Wait this long (30s, 10m) for a lock held by someone else"));
}

// Keys come out in the order they are set here, as ordered_json keeps insertion order. interrupted
// and error appear only when they apply, pages and assets only for a report with a publish part.
ordered_json ReportJson(const CommandReport& report, const Status& outcome, milliseconds duration,
                        bool interrupted) {
    ordered_json j = ordered_json::object();
    j["command"] = report.command;
    j["ok"] = outcome.has_value();
    j["dryRun"] = report.dryRun;
    j["changed"] = report.changed();
    j["organization"] = report.organization ? ordered_json{{"id", report.organization->ID},
                                                           {"name", report.organization->Name}}
                                            : ordered_json(nullptr);
    j["service"] = serviceJson(report);
    if (report.publish) {
        j["pages"] = changesJson(report.publish->pages);
        j["assets"] = changesJson(report.publish->assets);
        j["apiSpec"] = apiSpecJson(report.publish->apiSpec);
    }
    // spec publish and spec delete fill this part and not `publish`; it goes under the same key,
    // so readers find the status in one place.
    if (report.apiSpec) j["apiSpec"] = apiSpecJson(*report.apiSpec);
    j["durationMs"] = duration.count();
    if (interrupted) j["interrupted"] = true;
    if (!outcome) j["error"] = errorJson(outcome.error(), report.failedStep());
    return j;
}

// The replace handler substitutes invalid bytes, where the library's default would throw and leave
// no report at all.
void WriteJson(const ordered_json& document) {
    // Texts from the platform or from file names need not be UTF-8; a
    // report must still come out whole.
    console::WriteOut(document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n");
}

// Looks at the raw words, because flags may be unparsed when a command line is refused. After "--"
// the words are plain arguments, so "-- --json" does not count.
bool JsonAsked(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        if (word == "--") return false;
        if (word == "--json" || word == "--json=true") return true;
    }
    return false;
}

cli::WordsRefused ReportedWordsRefused(std::string command) {
    return
        [command = std::move(command)](const std::vector<std::string>& words, const Error& error) {
            if (!JsonAsked(words)) return;
            CommandReport report;
            report.command = command;
            report.dryRun = std::ranges::find(words, "--dry-run") != words.end();
            // No work was started, so the duration is zero and the other parts stay empty.
            WriteJson(ReportJson(report, Fail(error), milliseconds(0), false));
        };
}

cli::Handler ReportedHandler(std::string command, const UnattendedOptions& flags, ReportedRun run) {
    // `flags` is captured by reference because the parser fills it after this handler is built; it
    // has to outlive the handler.
    return [command = std::move(command), &flags,
            run = std::move(run)](const cli::Invocation& inv) -> Status {
        const auto start = std::chrono::steady_clock::now();
        CommandReport report;
        report.command = command;
        report.dryRun = flags.dryRun;
        // Has to come before run, whose plain lines would otherwise mix with the JSON on standard
        // output.
        console::SetHumanOutputOnStderr(flags.json);
        // The report is filled by reference, so what was learned before a failure is still in it.
        Status outcome = run(inv.args, report);
        if (flags.json) {
            auto took =
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
            WriteJson(ReportJson(report, outcome, took, util::InterruptRequested()));
        }
        // Changes alter the status only when asked for; a run without --exit-code leaves it
        // untouched.
        if (outcome && flags.exitCode && report.changed() && inv.exitStatus)
            *inv.exitStatus = kExitChanges;
        // Only a refusal because someone else holds the lock gets its own status; other failures
        // pass through unchanged.
        if (!outcome && flags.exitCode && publish::refusedForHolder(outcome.error())) {
            if (inv.exitStatus) *inv.exitStatus = kExitLocked;
            // A job that asked to tell this refusal apart learns how to wait
            // it out; without the flag the refusal reads as it always has.
            if (!outcome.error().isUserError())
                return Fail(Error::User(outcome.error().text(),
                                        std::string(publish::kWaitForLockSuggestion)));
        }
        return outcome;
    };
}

}  // namespace velto::cmd
