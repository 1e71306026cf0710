#include "project/settings.hpp"

#include "util/path.hpp"

namespace velto::project {

// Paths are sent and stored with forward slashes on every system, so a
// velto.yaml written on Windows with backslashes names the same files to the
// platform as it would on Linux.

std::string DocsFolder(const VeltoConfig& config) {
    if (!config.Config.DocsFolder.empty()) return util::PortablePath(config.Config.DocsFolder);
    return util::PortablePath(config.DocsPath.empty() ? kDefaultDocsPath : config.DocsPath);
}

std::string ReadmePath(const VeltoConfig& config) {
    return config.Config.ReadmePath.empty() ? kDefaultReadmePath
                                            : util::PortablePath(config.Config.ReadmePath);
}

std::vector<std::string> AssetExtensions(const VeltoConfig& config) {
    return config.Config.AssetExtensions.empty() ? kDefaultAssetExtensions
                                                 : config.Config.AssetExtensions;
}

std::string ApiSpecPath(const VeltoConfig& config) {
    return util::PortablePath(config.Config.ApiSpecPath);
}

}  // namespace velto::project
