#pragma once

// The publishing pipeline of `velto docs publish`, run once the token is
// validated and the service exists on the platform.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "markdown/resolve.hpp"
#include "publish/report.hpp"
#include "publish/reporter.hpp"
#include "publish/service_target.hpp"
#include "publish/sync_guard.hpp"

namespace velto::publish {

// What the pipeline needs from the project file and the command line, with
// the project file's defaults already resolved.
struct PublishSettings {
    std::filesystem::path root;  // the project's folder, resolved (project::Project::root)
    std::string slug;
    std::string docsFolder;                    // config.docsFolder, else docsPath, as configured
    std::string readmePath;                    // config.readmePath, else "README.md", as configured
    std::vector<std::string> assetExtensions;  // never empty: defaults filled in
    std::string apiSpecPath;                   // empty: no OpenAPI file
    // What a link starting with "/" is relative to: the project folder, or
    // with config.siteRoot "documentation" the documentation folder.
    markdown::SiteRoot siteRoot = markdown::SiteRoot::Project;
    // More extensions (".mdx") whose files are pages, read as Markdown.
    std::vector<std::string> pageExtensions = {};
    // Upload every file inside the documentation folder that a page links
    // to as an asset, whatever its extension.
    bool uploadLinkedFiles = false;
    std::vector<std::string> exclude = {};  // config.exclude: neither pages nor assets
    bool forceUpload = false;
    bool forceLock = false;
    // How long to wait for a lock that someone else holds (none by default).
    std::chrono::milliseconds waitLock{0};
    // Remember what files hashed to in the user's cache folder, so that an
    // unchanged file is not read again by the next publish.
    bool hashCache = false;
    // Fill the report's lists of unchanged pages and assets (a large
    // project's worth of entries that only a JSON report shows).
    bool listUnchanged = true;
    // The most pages and assets one run may delete (none: no limit). A run
    // that would delete more stops before it takes the lock.
    std::optional<DeletionLimit> maxDelete{};
    // Keep, per service and platform, the hashes the platform held after
    // this machine's last publish, and warn of pages and assets someone else
    // changed there since.
    bool driftRecord = false;
    // Stop, before the lock, instead of overwriting such a change.
    bool failOnDrift = false;
    // The clock the hash cache weighs file times against (the system's when
    // empty): a test sets its own to stand where a slow run would.
    std::function<std::chrono::system_clock::time_point()> clock = {};
};

// Publish the project's documentation to the service under the platform's
// lock: collect pages, README and assets, compare them with the platform's
// records, upload what changed, delete what disappeared, publish the OpenAPI
// file when it changed, and send the page list and asset register. The lock is
// released on every way out once taken; a failing release only warns.
//
// Every write goes through the target's writer: with a planning one (a dry
// run) the run reads all the same and computes everything the same way, but
// holds no lock and sends nothing that would change the service; for a
// service it would create (no id), the platform has nothing yet. `report`
// receives what was done, or would be, also when a step fails part of the
// way. Every line the run shows goes to `out` (a wait for the lock among
// them).
Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings,
                           PublishReport& report, Reporter& out);
Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings,
                           Reporter& out);

}  // namespace velto::publish
