#pragma once

// The reporter of docs publish and docs preview: the console's styled status
// lines, spinners and progress bar. With --json the console itself sends
// these to standard error and draws no spinner, so the JSON report needs no
// reporter of its own.

#include <optional>

#include "console/spinner.hpp"
#include "publish/reporter.hpp"

namespace velto::reporting {

// How a count of finished items is shown: `Auto` is the bar, as a run
// without a choice has always shown it; `Plain` a few whole lines for logs;
// `None` nothing.
enum class Progress { Auto, Bar, Plain, None };

// How much of a run the console shows. Quiet keeps warnings, errors and the
// command's closing line and drops every other line, spinner and count.
// Plain progress is for logs, which the one or two DEBUG lines per file
// would swell to megabytes: it leaves them out too.
struct Display {
    bool quiet = false;
    Progress progress = Progress::Auto;

    bool showsDebug() const { return !quiet && progress != Progress::Plain; }
};

// The line that tells how long a run waits for another holder's lock.
std::string WaitingForLockLine(const api::ServiceLock& holder, std::chrono::milliseconds left);

class ConsoleReporter : public publish::Reporter {
public:
    explicit ConsoleReporter(Display display = {}) : m_display(display) {}

    const Display& display() const { return m_display; }

    void info(std::string_view text) override;
    void infoLines(const std::vector<std::string>& lines) override;
    void success(std::string_view text) override;
    void warning(std::string_view text) override;
    void header(std::string_view title) override;
    void keyValue(std::string_view key, std::string_view value) override;
    std::unique_ptr<publish::ShownStep> startStep(std::string message) override;
    std::unique_ptr<publish::ShownCount> startCount(std::int64_t total,
                                                    std::string description) override;
    std::unique_ptr<publish::ShownCount> startAssetCount(std::int64_t total,
                                                         std::string description) override;

    // The organization as a key; the lock's wait and failed release as
    // warnings; the configured OpenAPI file's upload as a spinner alone.
    void organization(const api::OrganizationInfo& org) override;
    void waitingForLock(const api::ServiceLock& holder, std::chrono::milliseconds left) override;
    void lockReleaseFailed(const Error& cause) override;
    void usingService(std::string_view name, std::string_view id) override;
    void serviceConfigUpdated(bool planned) override;
    void serviceCreated(std::string_view name, const api::OrganizationInfo& org,
                        std::string_view id, bool planned) override;
    void apiSpecUploading() override;
    void apiSpecUploaded() override;
    void apiSpecUploadFailed() override;

private:
    Display m_display;
    std::optional<console::Spinner> m_apiSpecSpinner;
};

}  // namespace velto::reporting
