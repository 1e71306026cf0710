/*
 * Runs the documentation check, prints its findings in the chosen format and fails when errors
 * remain. It serves both the standalone check command and the check made before publishing, which
 * share the printing and the error count. The command's handler validates the format, then the
 * report is produced, optionally made stricter, printed and counted, in that order. Findings are
 * printed before the failure is returned, so the user sees the details as well as the closing
 * count.
 */
#include <fmt/format.h>

#include <array>

#include "check/check.hpp"
#include "cmd/commands.hpp"
#include "cmd/options.hpp"
#include "console/console.hpp"
#include "reporting/annotations.hpp"
#include "version/version.hpp"

namespace velto::cmd {
namespace {

// A new format has to be added here, in the flag's choices, in the usage error and as a branch of
// printReport.
constexpr std::array<std::string_view, 4> kFormats = {"text", "json", "github", "sarif"};

// Converts findings to the form that the GitHub and SARIF writers share, one annotation per
// finding in the same order. Any severity other than Error becomes a warning.
std::vector<reporting::Annotation> annotationsOf(const std::vector<check::Finding>& findings) {
    std::vector<reporting::Annotation> out;
    out.reserve(findings.size());
    for (const check::Finding& f : findings)
        out.push_back({f.path, f.line, f.column,
                       f.severity == check::Severity::Error ? reporting::Annotation::Level::Error
                                                            : reporting::Annotation::Level::Warning,
                       f.kind, f.message});
    return out;
}

// A format not matched here falls through to the text lines, so callers must reject unknown names
// beforehand.
void printReport(const check::Report& report, std::string_view format) {
    if (format == "json") {
        console::WriteOut(check::findingsJson(report.findings) + "\n");
        return;
    }
    if (format == "github") {
        console::WriteOut(reporting::GithubAnnotations(annotationsOf(report.findings)));
        return;
    }
    if (format == "sarif") {
        console::WriteOut(
            reporting::SarifLog({"velto", version::Version, ""}, annotationsOf(report.findings)));
        return;
    }
    std::string out;
    for (const check::Finding& finding : report.findings) out += check::findingLine(finding) + "\n";
    out += check::summaryLine(report) + "\n";
    // Lines for people: under docs publish --check --json they go to
    // standard error, so that standard output holds the report alone.
    console::WriteHuman(out);
}

std::string errorCount(std::size_t errors) {
    // Only exactly one is singular: 1 gives "1 error", 2 gives "2 errors".
    return fmt::format("{} error{}", errors, errors == 1 ? "" : "s");
}

}  // namespace

Status runDocsCheck(const DocsCheckOptions& options, const WorkingFolder& where) {
    VELTO_TRY(folder, FolderOf(where));
    VELTO_TRY(report, check::checkProject(folder));
    // Has to come before both printing and counting. With two warnings and no errors, --strict
    // then shows two errors and fails; done later, the output and the exit status would disagree.
    if (options.strict) check::makeWarningsErrors(report.findings);
    // --json wins over --format, whatever format was given.
    printReport(report, options.json ? "json" : options.format);
    // Warnings do not count, so a report holding nothing else succeeds.
    if (const std::size_t errors = check::countErrors(report.findings))
        return Fail(fmt::format("the documentation check found {}", errorCount(errors)));
    return {};
}

Status checkBeforePublish(const std::filesystem::path& folder) {
    VELTO_TRY(report, check::checkProject(folder));
    // Always the text form, and warnings are never raised to errors, so they are shown but do not
    // stop the publish.
    printReport(report, "text");
    if (const std::size_t errors = check::countErrors(report.findings))
        return Fail(fmt::format("the documentation check found {}; nothing was published",
                                errorCount(errors)));
    return {};
}

std::unique_ptr<cli::Command> NewDocsCheckCommand(const WorkingFolder& where,
                                                  std::shared_ptr<DocsCheckOptions> options) {
    auto cmd = std::make_unique<cli::Command>(
        "check", "Check the documentation for problems before publishing",
        "Check the project's documentation for what would break or go wrong on publishing:\n"
        "links to pages, files or headings that do not exist, images that are missing or would\n"
        "not be uploaded, mistakes in velto.yaml, hidden and empty files, and an OpenAPI file\n"
        "that is not one. Only local files are read: no token and no network are needed.\n"
        "\n"
        "Each finding is printed as 'path:line:column: severity: message [kind]'. The command\n"
        "exits with status 1 when it finds an error; warnings alone leave it at 0 unless\n"
        "--strict is given. --format github prints workflow annotation commands, --format\n"
        "sarif a SARIF 2.1.0 log.");
    // A caller that passes its own object can read what the flags set; otherwise a fresh one is
    // made.
    if (!options) options = std::make_shared<DocsCheckOptions>();
    // The flags point into this object, and the handler's copy of the shared pointer keeps it
    // alive as long as the command can run.
    DocsCheckOptions& f = *options;
    cmd->addFlag(cli::BoolFlag("json", '\0', &f.json, false,
                               "Print the findings as a JSON array instead of lines"));
    cli::Flag format = cli::TextFlag("format", '\0', &f.format, "text",
                                     "Output format: text, json, github or sarif");
    format.choices = {"text", "json", "github", "sarif"};  // offered by completion
    cmd->addFlag(std::move(format));
    cmd->addFlag(cli::BoolFlag("strict", '\0', &f.strict, false, "Treat warnings as errors"));
    cmd->setArgs(cli::ArgsRule::None());
    // Findings are about the project, not the command line: usage text after
    // them would only push them off the screen.
    cmd->setHandlerErrorsShowUsage(false);
    // The lambda takes its own copy of where, because the parameter is a reference that may not
    // outlive this function.
    cmd->setHandler([options, where](const cli::Invocation& call) -> Status {
        // Tested even when --json is given, so --json with an unknown --format is still a usage
        // error.
        if (std::ranges::find(kFormats, options->format) == kFormats.end())
            return call.usageError(Error(fmt::format(
                "unknown format '{}': use text, json, github or sarif", options->format)));
        return runDocsCheck(*options, where);
    });
    return cmd;
}

}  // namespace velto::cmd
