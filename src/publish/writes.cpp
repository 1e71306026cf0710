/*
 * Routes each content change by target.dryRun: a real run forwards the call to target.client with
 * the target's token and service ID, and a dry run returns without touching the client. Only the
 * two upload functions have an answer to compute in a dry run; both get it from plannedUpload,
 * which reads the local file and puts a pending URL where the platform's would stand. Text that
 * later takes in such a URL can be told apart with HoldsPendingStorageURL. No state is kept
 * between calls.
 */
#include "publish/writes.hpp"

#include <fmt/format.h>

#include "util/file_system.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

// Chosen so that no page would hold it by chance.
constexpr std::string_view kPendingScheme = "velto-pending-upload:";

// The upload's local checks, as the client makes them, and the record the
// platform would answer with, less the storage URL.
Result<api::AssetRecord> plannedUpload(std::string_view localPath, std::string_view relativePath) {
    std::string path(localPath);
    // The checks run in a fixed order and the first failure is the one reported: a file that
    // cannot be read fails at the hash, before its size is asked for.
    auto hash = util::ComputeFileHash(path);
    if (!hash) return Fail(Error::Wrap("failed to calculate file hash", hash.error()));
    auto info = util::StatPath(path);
    if (!info) return Fail(Error::Wrap("failed to stat file", info.error()));
    if (info->size == 0) return Fail(fmt::format("file is empty (0 bytes): {}", path));
    api::AssetRecord record;
    record.Path = relativePath;
    record.Hash = std::move(*hash);
    record.Size = info->size;
    // For "img/a.png" this gives "velto-pending-upload:img/a.png", so different paths get
    // different pending URLs.
    record.StorageURL = PendingStorageURL(relativePath);
    return record;
}

}  // namespace

std::string PendingStorageURL(std::string_view path) {
    return fmt::format("{}{}", kPendingScheme, path);
}

bool HoldsPendingStorageURL(std::string_view text) {
    // Searches the whole text, not just its start, so one pending link in the middle of a page is
    // enough. Empty text gives false.
    return text.find(kPendingScheme) != std::string_view::npos;
}

Result<api::AssetRecord> uploadServiceFile(const ServiceTarget& target, std::string_view localPath,
                                           std::string_view relativePath) {
    if (target.dryRun) return plannedUpload(localPath, relativePath);
    return target.client.UploadServiceFile(target.token, target.serviceID, localPath, relativePath);
}

api::UploadFilesResult uploadServiceFiles(const ServiceTarget& target,
                                          const std::vector<api::UploadItem>& items) {
    if (!target.dryRun)
        return target.client.UploadServiceFiles(target.token, target.serviceID, items);
    // A failed item does not stop the loop. With three items of which the second is empty, records
    // holds the first and third and error names the second, so positions in records need not match
    // those in items.
    api::UploadFilesResult out;
    std::string failures;
    for (const auto& item : items) {
        auto planned = plannedUpload(item.FilePath, item.RelativePath);
        if (planned)
            out.records.push_back(std::move(*planned));
        else
            failures +=
                fmt::format("failed to upload {}: {}\n", item.RelativePath, planned.error().text());
    }
    if (!failures.empty()) out.error = Error("some uploads failed:\n" + failures);
    return out;
}

Status deleteServiceAssets(const ServiceTarget& target, const std::vector<std::string>& paths) {
    if (target.dryRun) return {};
    return target.client.DeleteServiceAssets(target.token, target.serviceID, paths);
}

Status deleteServiceFile(const ServiceTarget& target, std::string_view path) {
    if (target.dryRun) return {};
    return target.client.DeleteServiceFile(target.token, target.serviceID, path);
}

Status updateServicePages(const ServiceTarget& target, const std::vector<api::PageRecord>& pages,
                          const std::optional<nlohmann::json>& config) {
    if (target.dryRun) return {};
    return target.client.UpdateServicePages(target.token, target.serviceID, pages, config);
}

Status updateAssetRegister(const ServiceTarget& target,
                           const std::vector<api::AssetRecord>& assets) {
    if (target.dryRun) return {};
    return target.client.UpdateAssetRegister(target.token, target.serviceID, assets);
}

Status associateApiSpec(const ServiceTarget& target, std::string_view filePath,
                        std::string_view storageURL, std::string_view hash, std::int64_t size) {
    if (target.dryRun) return {};
    // The spec the client answers with is dropped; callers learn only whether the request
    // succeeded.
    auto attached = target.client.AssociateApiSpec(target.token, target.serviceID, filePath,
                                                   storageURL, hash, size, "openapi");
    if (!attached) return Fail(attached.error());
    return {};
}

Status deleteServiceApiSpec(const ServiceTarget& target) {
    if (target.dryRun) return {};
    return target.client.DeleteServiceApiSpec(target.token, target.serviceID);
}

}  // namespace velto::publish
