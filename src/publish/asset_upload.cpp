#include "publish/asset_upload.hpp"

#include <fmt/format.h>

#include "console/console.hpp"
#include "publish/list_text.hpp"

namespace velto::publish {

Result<PathMap> uploadAssets(std::string_view token, std::string_view serviceID,
                             const std::vector<LocalAsset>& assets, const api::Client& client) {
    std::vector<api::UploadItem> items;
    items.reserve(assets.size());
    for (const auto& asset : assets) items.push_back({asset.FilePath, asset.RelativePath});

    api::UploadFilesResult uploaded = client.UploadServiceFiles(token, serviceID, items);
    if (uploaded.error) return Fail(Error::Wrap("failed to upload assets", *uploaded.error));

    PathMap storageUrls;
    for (const auto& record : uploaded.records) storageUrls[record.Path] = record.StorageURL;
    return storageUrls;
}

Status deleteAssets(std::string_view token, std::string_view serviceID,
                    const std::vector<std::string>& paths, const api::Client& client) {
    if (paths.empty()) return {};
    console::PrintInfo(fmt::format("DEBUG: Deleting assets with paths: {}", ListText(paths)));
    return client.DeleteServiceAssets(token, serviceID, paths);
}

}  // namespace velto::publish
