#pragma once

// What docs publish, spec publish and spec delete share for unattended runs:
// the flags for a dry run, an exit status that tells whether anything
// changed, a report for programs, retries and waiting for the lock; and the
// report each of those runs fills in.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "cli/command.hpp"
#include "cmd/options.hpp"
#include "errors/errors.hpp"
#include "publish/preamble.hpp"
#include "publish/report.hpp"
#include "publish/service_workflow.hpp"
#include "publish/writer.hpp"

namespace velto::cmd {

// The exit status of a successful run that changed something (or in a dry
// run would), with --exit-code.
inline constexpr int kExitChanges = 2;
// The exit status of a run refused because someone else holds the lock,
// with --exit-code: a job can tell "try again later" from a failure.
inline constexpr int kExitLocked = 3;

// The service a run works on.
struct ServiceReport {
    std::optional<std::string> id;  // none while a dry run only plans its creation
    std::string slug;
    std::string name;
    bool created = false;
};

// What one run of such a command reports.
struct CommandReport {
    std::string command;
    bool dryRun = false;
    // The step under way, and so the failing one: "arguments", "spec-file",
    // "project", "credentials", "token", "service", "provision", "lock",
    // "api-spec" or a publishing step (see publish::PublishReport).
    std::string step = "arguments";
    std::optional<api::OrganizationInfo> organization;
    std::optional<ServiceReport> service;
    std::optional<publish::PublishReport> publish;  // docs publish
    std::optional<publish::ApiSpecReport> apiSpec;  // spec publish, spec delete

    bool changed() const;
    // The failing step: the publishing step once the pipeline has begun.
    std::string failedStep() const;
};

// The checked settings of an unattended run.
struct UnattendedSettings {
    int retries = 0;
    std::chrono::milliseconds waitLock{0};
};

// Check the flags (and VELTO_RETRIES when --retries is not given); fail
// with a usage error naming the flag or the variable.
Result<UnattendedSettings> CheckUnattended(const UnattendedOptions& flags);

// The client of a run: VELTO_API_URL's platform, with the settings'
// retries, each announced through `warn` with one line.
api::Client NewRunClient(const UnattendedSettings& settings,
                         std::function<void(std::string_view line)> warn);

// The writer of a run, chosen once for all its writes: with --dry-run the
// one that plans, else the one that sends through `client` (which must
// outlive it).
std::unique_ptr<publish::ServiceWriter> NewRunWriter(const UnattendedOptions& flags,
                                                     const api::Client& client);

// The service workflow on the project in `folder`; a folder that could not
// be told fails as a project file that could not be loaded.
Result<publish::PreparedService> PrepareService(const api::Client& client,
                                                publish::ServiceWriter& writer,
                                                const Result<std::filesystem::path>& folder,
                                                const publish::ServiceWorkflow& workflow,
                                                publish::Reporter& out);

// Declare the unattended flags on a command.
void AddUnattendedFlags(cli::Command& command, UnattendedOptions& flags);

// The report as a JSON document: see the README for its fields.
nlohmann::ordered_json ReportJson(const CommandReport& report, const Status& outcome,
                                  std::chrono::milliseconds duration, bool interrupted);

// A handler that runs `run` with a fresh report: with --json every line for
// people goes to standard error and the report to standard output at the
// end, on every way out; with --exit-code a successful run that changed
// something exits with kExitChanges, and one refused for a lock that
// another holder has exits with kExitLocked.
// `flags` must live as long as the handler (the options object `run` holds).
using ReportedRun =
    std::function<Status(const std::vector<std::string>& args, CommandReport& report)>;
cli::Handler ReportedHandler(std::string command, const UnattendedOptions& flags, ReportedRun run);

// Whether `--json` is among a command's words (before any "--"): the
// document is promised even when the parser refuses the words.
bool JsonAsked(const std::vector<std::string>& words);

// What a reported command does when the parser refuses its words: with
// --json among them, the report of a run that failed at "arguments".
cli::WordsRefused ReportedWordsRefused(std::string command);

// Write a JSON document on standard output, whatever bytes its texts hold.
void WriteJson(const nlohmann::ordered_json& document);

}  // namespace velto::cmd
