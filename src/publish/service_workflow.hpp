#pragma once

// The service workflow every command that publishes runs before its work:
// the preamble (project checks, token, validation, organization), the
// service lookup and the service's provisioning (its settings brought up to
// date, or the service created), every write through the command's writer,
// so that a dry run only plans them. What differs between the commands is
// data passed in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "api/client.hpp"
#include "errors/errors.hpp"
#include "project/project.hpp"
#include "publish/orchestrate.hpp"
#include "publish/preamble.hpp"
#include "publish/reporter.hpp"
#include "publish/writer.hpp"
#include "util/prompt.hpp"

namespace velto::publish {

// What to do about a service the organization does not have yet.
enum class WhenMissing {
    AskThenCreate,  // create it once the user confirms (a planning writer asks nothing)
    Create,         // create it without asking (the preview's own platform)
    Refuse,         // fail, and leave a found service as it is (spec publish, spec delete)
};

struct ServiceWorkflow {
    PreambleWording wording;
    WhenMissing whenMissing = WhenMissing::AskThenCreate;
    util::PromptPolicy prompts = {};
    // Fail with "error creating service: <cause>" rather than with the
    // creation's own error.
    bool flattenCreateFailure = true;
    // Told the account once the preamble opened it, before provisioning or
    // the refusal of a missing service (may be empty): a report keeps it
    // when either fails.
    std::function<void(const Account& account)> opened = {};
    // Run once the account is open, before the service is provisioned (may
    // be empty): it may refuse the run, or change what the project sends.
    std::function<Status(Account& account)> beforeProvision = {};
};

// The service the command's work goes to.
struct PreparedService {
    Account account;
    // Empty when a planning writer would create the service.
    std::string serviceID;
    bool created = false;
};

// Run the preamble on the project in `folder`, then bring the found service's
// settings up to date, or create it as the workflow says. Fail as openAccount
// does, with "error updating service configuration: <cause>", "failed to get
// confirmation: <cause>", "operation cancelled by user" or the creation's
// failure. The reporter is told of the service found, updated or created.
// A workflow that refuses a missing service writes nothing and enters no
// "provision" step: it fails with "service '<name>' not found in
// organization '<organization>'. Please run ..." for a missing one.
Result<PreparedService> prepareService(const api::Client& client, ServiceWriter& writer,
                                       const std::filesystem::path& folder,
                                       const ServiceWorkflow& workflow, Reporter& out);

// The service's provisioning alone, for an account the preamble opened.
Result<std::string> provisionService(ServiceWriter& writer, const Account& account,
                                     const ServiceWorkflow& workflow, Reporter& out);

// What the command line adds to the project's settings for a publish.
struct PublishFlags {
    bool forceUpload = false;
    bool forceLock = false;
    std::chrono::milliseconds waitLock{0};
    bool hashCache = false;
    bool listUnchanged = true;
    // Whether the project file's config.maxDelete and config.onDrift apply
    // (docs publish; not the preview, whose platform is its own).
    bool projectGuards = false;
    // --max-delete, which wins over config.maxDelete.
    std::optional<DeletionLimit> maxDelete{};
    // --no-overwrite: fail on a change made on the platform, whatever
    // config.onDrift says.
    bool noOverwrite = false;
    bool driftRecord = false;
};

// The settings of a publish of `project`, its defaults resolved.
PublishSettings publishSettings(const project::Project& project, const PublishFlags& flags);

}  // namespace velto::publish
