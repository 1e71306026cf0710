#pragma once

// The reporter of docs publish and docs preview: the console's styled status
// lines, spinners and progress bar. With --json the console itself sends
// these to standard error and draws no spinner, so the JSON report needs no
// reporter of its own.

#include <optional>

#include "console/spinner.hpp"
#include "publish/reporter.hpp"

namespace velto::reporting {

// The line that tells how long a run waits for another holder's lock.
std::string WaitingForLockLine(const api::ServiceLock& holder, std::chrono::milliseconds left);

class ConsoleReporter : public publish::Reporter {
public:
    void info(std::string_view text) override;
    void infoLines(const std::vector<std::string>& lines) override;
    void success(std::string_view text) override;
    void warning(std::string_view text) override;
    void header(std::string_view title) override;
    void keyValue(std::string_view key, std::string_view value) override;
    std::unique_ptr<publish::ShownStep> startStep(std::string message) override;
    std::unique_ptr<publish::ShownCount> startCount(std::int64_t total,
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
    std::optional<console::Spinner> m_apiSpecSpinner;
};

}  // namespace velto::reporting
