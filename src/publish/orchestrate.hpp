#pragma once

// The publishing pipeline of `velto docs publish`, run once the token is
// validated and the service exists on the platform.

#include <string>
#include <vector>

#include "errors/errors.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

// What the pipeline needs from the project file and the command line, with
// the project file's defaults already resolved.
struct PublishSettings {
    std::string slug;
    std::string docsFolder;                    // config.docsFolder, else docsPath, as configured
    std::string readmePath;                    // config.readmePath, else "README.md", as configured
    std::vector<std::string> assetExtensions;  // never empty: defaults filled in
    std::string apiSpecPath;                   // empty: no OpenAPI file
    bool forceUpload = false;
    bool forceLock = false;
};

// Publish the project's documentation to the service under the platform's
// lock: collect pages, README and assets, compare them with the platform's
// records, upload what changed, delete what disappeared, publish the OpenAPI
// file when it changed, and send the page list and asset register. The lock is
// released on every way out once taken; a failing release only warns.
Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings);

}  // namespace velto::publish
