#include "reporting/console_reporter.hpp"

#include <fmt/format.h>

#include "console/console.hpp"
#include "console/escape.hpp"
#include "console/progress_bar.hpp"
#include "util/duration.hpp"

namespace velto::reporting {
namespace {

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

}  // namespace

std::string WaitingForLockLine(const api::ServiceLock& holder, std::chrono::milliseconds left) {
    return fmt::format("Service is locked by {} until {}; waiting up to {} for it",
                       console::EscapeControls(holder.LockedBy), holder.ExpiresAt.String(),
                       util::FormatDuration(left));
}

void ConsoleReporter::info(std::string_view text) {
    console::PrintInfo(text);
}
void ConsoleReporter::infoLines(const std::vector<std::string>& lines) {
    console::PrintInfoLines(lines);
}
void ConsoleReporter::success(std::string_view text) {
    console::PrintSuccess(text);
}
void ConsoleReporter::warning(std::string_view text) {
    console::PrintWarning(text);
}
void ConsoleReporter::header(std::string_view title) {
    console::PrintHeader(title);
}
void ConsoleReporter::keyValue(std::string_view key, std::string_view value) {
    console::PrintKeyValue(key, value);
}

std::unique_ptr<publish::ShownStep> ConsoleReporter::startStep(std::string message) {
    return std::make_unique<SpinnerStep>(std::move(message));
}

std::unique_ptr<publish::ShownCount> ConsoleReporter::startCount(std::int64_t total,
                                                                 std::string description) {
    return std::make_unique<BarCount>(total, std::move(description));
}

void ConsoleReporter::organization(const api::OrganizationInfo& org) {
    console::PrintKeyValue("Organization", console::EscapeControls(org.Name));
}

void ConsoleReporter::waitingForLock(const api::ServiceLock& holder,
                                     std::chrono::milliseconds left) {
    console::PrintWarning(WaitingForLockLine(holder, left));
}

void ConsoleReporter::lockReleaseFailed(const Error& cause) {
    console::PrintWarning(fmt::format("Failed to release service lock: {}", cause.text()));
}

void ConsoleReporter::usingService(std::string_view name, std::string_view id) {
    console::PrintInfo(fmt::format("Using existing service '{}'", name));
    console::PrintKeyValue("Service ID", console::EscapeControls(id));
}

void ConsoleReporter::serviceConfigUpdated(bool planned) {
    if (planned)
        console::PrintInfo("Dry run: the service configuration would be updated");
    else
        console::PrintSuccess("Service configuration updated");
}

void ConsoleReporter::serviceCreated(std::string_view name, const api::OrganizationInfo& org,
                                     std::string_view id, bool planned) {
    if (planned) {
        console::PrintInfo(
            fmt::format("Dry run: service '{}' would be created in organization '{}'", name,
                        console::EscapeControls(org.Name)));
        return;
    }
    console::PrintSuccess(fmt::format("Service '{}' created successfully", name));
    console::PrintKeyValue("Service ID", console::EscapeControls(id));
}

void ConsoleReporter::apiSpecUploading() {
    m_apiSpecSpinner.emplace(console::StartSpinner("Uploading API spec..."));
}
void ConsoleReporter::apiSpecUploaded() {
    m_apiSpecSpinner->Success("API spec uploaded");
}
void ConsoleReporter::apiSpecUploadFailed() {
    m_apiSpecSpinner->Error("");
}

}  // namespace velto::reporting
