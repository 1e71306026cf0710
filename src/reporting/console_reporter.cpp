/*
 * Shows a publishing run's messages and progress on the console, with m_display deciding what gets
 * through. A quiet display drops information, successes, headers and key-value lines and swaps
 * steps and counts for those of publish::QuietReporter, while warnings are still printed. Events
 * such as usingService and serviceCreated are built from info, success and keyValue, and so
 * inherit those filters. Steps and counts are handed to the caller as owned objects, but the API
 * spec spinner lives in the reporter between apiSpecUploading and the call that reports its end.
 */
#include "reporting/console_reporter.hpp"

#include <fmt/format.h>

#include "console/console.hpp"
#include "console/escape.hpp"
#include "console/progress_bar.hpp"
#include "console/progress_lines.hpp"
#include "util/duration.hpp"

namespace velto::reporting {
namespace {

// Debug text is recognised by its first characters alone, so a line with anything before the
// prefix, even a space, counts as ordinary information.
constexpr std::string_view kDebugPrefix = "DEBUG: ";

// The spinner starts with construction, so a step is on show as soon as it exists. fail() hands it
// no text, which leaves the cause to be reported elsewhere.
class SpinnerStep : public publish::ShownStep {
public:
    explicit SpinnerStep(std::string message)
        : m_spinner(console::StartSpinner(std::move(message))) {}
    void succeed(std::string_view text) override { m_spinner.Success(text); }
    void fail() override { m_spinner.Error(""); }

private:
    console::Spinner m_spinner;
};

class BarCount : public publish::ShownCount {
public:
    BarCount(std::int64_t total, std::string description) : m_bar(total, std::move(description)) {}
    void add(std::int64_t n) override { m_bar.Add(n); }

private:
    console::ProgressBar m_bar;
};

// Takes the same arguments as BarCount, so startCount can pick either one behind ShownCount.
class LinesCount : public publish::ShownCount {
public:
    LinesCount(std::int64_t total, std::string description)
        : m_lines(total, std::move(description)) {}
    void add(std::int64_t n) override { m_lines.Add(n); }

private:
    console::ProgressLines m_lines;
};

}  // namespace

std::string WaitingForLockLine(const api::ServiceLock& holder, std::chrono::milliseconds left) {
    // The holder's name arrives in a platform record, so its control characters are escaped before
    // they can reach the terminal.
    return fmt::format("Service is locked by {} until {}; waiting up to {} for it",
                       console::EscapeControls(holder.LockedBy), holder.ExpiresAt.String(),
                       util::FormatDuration(left));
}

void ConsoleReporter::info(std::string_view text) {
    if (m_display.quiet) return;
    if (!m_display.showsDebug() && text.starts_with(kDebugPrefix)) return;
    console::PrintInfo(text);
}
void ConsoleReporter::infoLines(const std::vector<std::string>& lines) {
    if (m_display.quiet) return;
    if (m_display.showsDebug()) return console::PrintInfoLines(lines);
    std::vector<std::string> shown;
    for (const auto& line : lines)
        if (!line.starts_with(kDebugPrefix)) shown.push_back(line);
    // The kept lines go out in one call, as they do when nothing is filtered. If every line was
    // debug text, the list passed here is empty.
    console::PrintInfoLines(shown);
}
void ConsoleReporter::success(std::string_view text) {
    if (!m_display.quiet) console::PrintSuccess(text);
}
void ConsoleReporter::warning(std::string_view text) {
    // There is no quiet check here on purpose of the display rules: a quiet run still prints its
    // warnings.
    console::PrintWarning(text);
}
void ConsoleReporter::header(std::string_view title) {
    if (!m_display.quiet) console::PrintHeader(title);
}
void ConsoleReporter::keyValue(std::string_view key, std::string_view value) {
    if (!m_display.quiet) console::PrintKeyValue(key, value);
}

std::unique_ptr<publish::ShownStep> ConsoleReporter::startStep(std::string message) {
    // The temporary reporter is gone once this returns, so the step it makes must not refer back
    // to it.
    if (m_display.quiet) return publish::QuietReporter().startStep(std::move(message));
    return std::make_unique<SpinnerStep>(std::move(message));
}

std::unique_ptr<publish::ShownCount> ConsoleReporter::startCount(std::int64_t total,
                                                                 std::string description) {
    // Quiet outranks the progress style: a quiet run asked for Plain still counts silently. Styles
    // other than None and Plain, Auto among them, end at the bar below.
    if (m_display.quiet || m_display.progress == Progress::None)
        return publish::QuietReporter().startCount(total, std::move(description));
    if (m_display.progress == Progress::Plain)
        return std::make_unique<LinesCount>(total, std::move(description));
    return std::make_unique<BarCount>(total, std::move(description));
}

std::unique_ptr<publish::ShownCount> ConsoleReporter::startAssetCount(std::int64_t total,
                                                                      std::string description) {
    // The default display is the one asset uploads have always had, with no
    // count; a progress style asked for by name counts them as pages.
    if (m_display.progress == Progress::Auto)
        return publish::QuietReporter().startCount(total, std::move(description));
    // Quiet and None need no test of their own here, since startCount handles both.
    return startCount(total, std::move(description));
}

void ConsoleReporter::organization(const api::OrganizationInfo& org) {
    keyValue("Organization", console::EscapeControls(org.Name));
}

void ConsoleReporter::waitingForLock(const api::ServiceLock& holder,
                                     std::chrono::milliseconds left) {
    // Printed even in a quiet run, which would otherwise stand still without saying why.
    console::PrintWarning(WaitingForLockLine(holder, left));
}

void ConsoleReporter::lockReleaseFailed(const Error& cause) {
    console::PrintWarning(fmt::format("Failed to release service lock: {}", cause.text()));
}

void ConsoleReporter::usingService(std::string_view name, std::string_view id) {
    info(fmt::format("Using existing service '{}'", name));
    keyValue("Service ID", console::EscapeControls(id));
}

void ConsoleReporter::serviceConfigUpdated(bool planned) {
    // A planned update goes through info, since a success line would claim a change that was not
    // made.
    if (planned)
        info("Dry run: the service configuration would be updated");
    else
        success("Service configuration updated");
}

void ConsoleReporter::serviceCreated(std::string_view name, const api::OrganizationInfo& org,
                                     std::string_view id, bool planned) {
    if (planned) {
        info(fmt::format("Dry run: service '{}' would be created in organization '{}'", name,
                         console::EscapeControls(org.Name)));
        // Leaves before the "Service ID" line, so id is not used for a planned service.
        return;
    }
    success(fmt::format("Service '{}' created successfully", name));
    keyValue("Service ID", console::EscapeControls(id));
}

void ConsoleReporter::apiSpecUploading() {
    // In a quiet run the optional stays empty, and that is what turns the two closing calls below
    // into no-ops. Starting again replaces the spinner held from before.
    if (!m_display.quiet) m_apiSpecSpinner.emplace(console::StartSpinner("Uploading API spec..."));
}
void ConsoleReporter::apiSpecUploaded() {
    // The ended spinner stays in the optional until the next start or the end of the reporter, so
    // a set optional does not mean that an upload is running.
    if (m_apiSpecSpinner) m_apiSpecSpinner->Success("API spec uploaded");
}
void ConsoleReporter::apiSpecUploadFailed() {
    if (m_apiSpecSpinner) m_apiSpecSpinner->Error("");
}

}  // namespace velto::reporting
