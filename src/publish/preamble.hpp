#pragma once

// The preamble every command that talks to the platform runs first: the
// project file, the current token, the organization the token belongs to and
// the project's service. The steps and their order are the same for every
// command; how a failure is worded differs, so each command passes its own
// wording, and what it shows goes through its reporter.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "config/config.hpp"
#include "errors/errors.hpp"
#include "project/project.hpp"
#include "publish/reporter.hpp"

namespace velto::publish {

// What the preamble found.
struct Account {
    project::Project project;
    std::string token;
    api::OrganizationInfo organization;
    // The id of the organization's service whose slug is the project's, or
    // none when the organization has no such service.
    std::optional<std::string> serviceID;
};

// How one command words the preamble's failures.
struct PreambleWording {
    // The error for a project file that could not be loaded.
    std::function<Error(Error cause)> projectFailed;
    // The error for a store that names no usable token.
    std::function<Error(const config::Config& store)> noToken;
    // The error for a token the platform does not accept.
    std::function<Error(std::string_view token)> tokenRefused;
    // Check the loaded project file further before anything is sent, its
    // error returned unchanged (may be empty).
    std::function<Status(const project::Project& project)> checkProject = {};
    // A token of the command's own (the preview's), used as it is instead
    // of VELTO_TOKEN's or the store's current one (empty: none).
    std::string ownToken = {};
    // Told the name of each step as it begins: "project", "credentials",
    // "token", "service" (may be empty).
    std::function<void(std::string_view step)> enteringStep = {};
};

// Load velto.yaml from the project folder `folder` and the credential store, take the current
// token, validate it with the platform, and look the project's service up by its slug. A token in
// VELTO_TOKEN takes the current token's place: the store is not read, and a token of the wrong form
// fails as a login would (before any request). Fail with the wording's errors, or with "error
// loading config: <cause>\nUse 'velto auth login' to set up an API token", "failed to validate
// token: <cause>" or "error checking if service exists: <cause>". The reporter is shown the
// organization once the token is known to be valid.
Result<Account> openAccount(const api::Client& client, const std::filesystem::path& folder,
                            const PreambleWording& wording, Reporter& out);

}  // namespace velto::publish
