/*
 * Passes batches of asset uploads and deletions to the target's writer, turning the records that
 * come back from an upload into a map from stored path to storage URL.
 */
#include "publish/asset_upload.hpp"

#include <fmt/format.h>

#include "publish/list_text.hpp"

namespace velto::publish {

Result<PathMap> uploadAssets(const ServiceTarget& target, const std::vector<LocalAsset>& assets,
                             Reporter& out) {
    std::vector<api::UploadItem> items;
    items.reserve(assets.size());
    for (const auto& asset : assets) items.push_back({asset.FilePath, asset.RelativePath});

    // Stays null when the writer does not send, so the callback tests it before counting. It is
    // declared out here because the callback holds it by reference during the upload.
    std::unique_ptr<ShownCount> bar;
    if (target.writer.sends())
        bar = out.startAssetCount(static_cast<std::int64_t>(items.size()), "Uploading assets");
    api::UploadFilesResult uploaded =
        target.writer.UploadServiceFiles(target.token, target.serviceID, items, [&bar] {
            if (bar) bar->add(1);
        });
    if (uploaded.error) return Fail(Error::Wrap("failed to upload assets", *uploaded.error));

    PathMap storageUrls;
    // Of two records with the same path, the later URL wins.
    for (const auto& record : uploaded.records) storageUrls[record.Path] = record.StorageURL;
    return storageUrls;
}

Status deleteAssets(const ServiceTarget& target, const std::vector<std::string>& paths,
                    Reporter& out) {
    if (paths.empty()) return {};
    if (target.writer.sends())
        out.info(fmt::format("DEBUG: Deleting assets with paths: {}", ListText(paths)));
    return target.writer.DeleteServiceAssets(target.token, target.serviceID, paths);
}

}  // namespace velto::publish
