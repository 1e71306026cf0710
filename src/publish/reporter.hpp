#pragma once

// Every line the publishing steps show goes through one reporter that the
// command hands down: the steps decide what happened, the reporter how it
// reads (the console's styled lines and spinners, the plain lines of spec
// publish and spec delete, nothing at all). Nothing in publish/ writes to the
// console itself.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "errors/errors.hpp"

namespace velto::publish {

// A long step shown while it lasts (a spinner where one can be drawn).
// Destroyed without an ending, it stops without a closing line.
class ShownStep {
public:
    virtual ~ShownStep() = default;
    // End with `text` as a success line.
    virtual void succeed(std::string_view text) = 0;
    // End with the step's own message as an error line.
    virtual void fail() = 0;
};

// A count of finished items shown while it grows (a progress bar).
class ShownCount {
public:
    virtual ~ShownCount() = default;
    virtual void add(std::int64_t n) = 0;
};

class Reporter {
public:
    virtual ~Reporter() = default;

    // Lines. DEBUG lines are information lines that start with "DEBUG: ".
    virtual void info(std::string_view text) = 0;
    // `info` for each line in turn: the thousands of lines a large project gives.
    virtual void infoLines(const std::vector<std::string>& lines) = 0;
    virtual void success(std::string_view text) = 0;
    virtual void warning(std::string_view text) = 0;
    virtual void header(std::string_view title) = 0;
    virtual void keyValue(std::string_view key, std::string_view value) = 0;
    virtual std::unique_ptr<ShownStep> startStep(std::string message) = 0;
    virtual std::unique_ptr<ShownCount> startCount(std::int64_t total, std::string description) = 0;
    // The count of asset uploads: a reporter that has always shown them
    // without one may keep to that.
    virtual std::unique_ptr<ShownCount> startAssetCount(std::int64_t total,
                                                        std::string description) {
        return startCount(total, std::move(description));
    }

    // Events that each command words its own way; silent unless it does.
    // The token was accepted: the organization it belongs to.
    virtual void organization(const api::OrganizationInfo& org) { (void)org; }
    // The run waits for another holder's lock: when the wait begins and
    // whenever the holder or its expiry changes, with the time left.
    virtual void waitingForLock(const api::ServiceLock& holder, std::chrono::milliseconds left) {
        (void)holder, (void)left;
    }
    // Just before the lock is given back, and when giving it back failed.
    virtual void releasingLock() {}
    virtual void lockReleaseFailed(const Error& cause) { (void)cause; }

    // The project's service: found and about to be brought up to date, its
    // settings updated (or, with `planned`, would be), and created (or would
    // be, with no id yet).
    virtual void usingService(std::string_view name, std::string_view id) { (void)name, (void)id; }
    virtual void serviceConfigUpdated(bool planned) { (void)planned; }
    virtual void serviceCreated(std::string_view name, const api::OrganizationInfo& org,
                                std::string_view id, bool planned) {
        (void)name, (void)org, (void)id, (void)planned;
    }

    // Publishing an API specification: the platform's file has the local
    // file's hash (nothing is sent), has another, or there is none.
    virtual void apiSpecUnchanged() {}
    virtual void apiSpecChanged(std::string_view oldHash, std::string_view newHash) {
        (void)oldHash, (void)newHash;
    }
    virtual void apiSpecAbsent() {}
    // The upload begins; then exactly one of uploaded or failed follows.
    virtual void apiSpecUploading() {}
    virtual void apiSpecUploaded() {}
    virtual void apiSpecUploadFailed() {}

    // Deleting the API specification.
    virtual void apiSpecFound(const api::ApiSpec& spec) { (void)spec; }
    virtual void apiSpecNotFound() {}
    virtual void deletingSpecFile(std::string_view path) { (void)path; }
    virtual void specFileDeleted() {}
    virtual void specFileNotDeleted(std::string_view path, const Error& cause) {
        (void)path, (void)cause;
    }
    virtual void deletingSpecRecord() {}
};

// A reporter that shows nothing: for what a run does not send, and for
// tests that only look at one event.
class QuietReporter : public Reporter {
public:
    void info(std::string_view) override {}
    void infoLines(const std::vector<std::string>&) override {}
    void success(std::string_view) override {}
    void warning(std::string_view) override {}
    void header(std::string_view) override {}
    void keyValue(std::string_view, std::string_view) override {}
    std::unique_ptr<ShownStep> startStep(std::string) override;
    std::unique_ptr<ShownCount> startCount(std::int64_t, std::string) override;
};

}  // namespace velto::publish
