#include "project/settings.hpp"

namespace velto::project {

std::string DocsFolder(const VeltoConfig& config) {
    if (!config.Config.DocsFolder.empty()) return config.Config.DocsFolder;
    return config.DocsPath.empty() ? kDefaultDocsPath : config.DocsPath;
}

std::string ReadmePath(const VeltoConfig& config) {
    return config.Config.ReadmePath.empty() ? kDefaultReadmePath : config.Config.ReadmePath;
}

std::vector<std::string> AssetExtensions(const VeltoConfig& config) {
    return config.Config.AssetExtensions.empty() ? kDefaultAssetExtensions
                                                 : config.Config.AssetExtensions;
}

std::string ApiSpecPath(const VeltoConfig& config) {
    return config.Config.ApiSpecPath;
}

}  // namespace velto::project
