#pragma once

// The publishing settings as velto.yaml resolves them, defaults filled in.
// Every command that publishes applies these same rules.

#include <string>
#include <vector>

#include "project/records.hpp"

namespace velto::project {

// The asset extensions used when the file lists none.
inline const std::vector<std::string> kDefaultAssetExtensions = {".png", ".jpg", ".jpeg", ".gif",
                                                                 ".svg"};
// The documentation folder used when the file names none.
inline constexpr const char* kDefaultDocsPath = "./docs";
// The README used when the file names none.
inline constexpr const char* kDefaultReadmePath = "README.md";

// The paths below are given as util::PortablePath makes them: with forward
// slashes on Windows, whichever separator velto.yaml used.

// Return config.docsFolder when set, else docsPath (./docs after loading),
// relative to the project's root. This is also the docsFolder the platform
// is told about.
std::string DocsFolder(const VeltoConfig& config);
// Return config.readmePath when set, else README.md.
std::string ReadmePath(const VeltoConfig& config);
// Return config.assetExtensions when not empty, else the five defaults.
std::vector<std::string> AssetExtensions(const VeltoConfig& config);
// Return config.apiSpecPath; empty means no OpenAPI file is published.
std::string ApiSpecPath(const VeltoConfig& config);

}  // namespace velto::project
