#pragma once

// The requests of a run that change the service's content. A real run sends
// each through the client; a dry run sends none of them and answers as the
// platform would, so that the very same pipeline computes its plan. Local
// refusals (an empty file, an unreadable one) are the same in both.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "errors/errors.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

// The storage URL a dry run uses for a file the platform has not stored yet:
// the real one is known only from the platform's answer to the upload.
std::string PendingStorageURL(std::string_view path);
// Whether a text holds such a URL (so its final bytes are not known yet).
bool HoldsPendingStorageURL(std::string_view text);

Result<api::AssetRecord> uploadServiceFile(const ServiceTarget& target, std::string_view localPath,
                                           std::string_view relativePath);
api::UploadFilesResult uploadServiceFiles(const ServiceTarget& target,
                                          const std::vector<api::UploadItem>& items);
Status deleteServiceAssets(const ServiceTarget& target, const std::vector<std::string>& paths);
Status deleteServiceFile(const ServiceTarget& target, std::string_view path);
Status updateServicePages(const ServiceTarget& target, const std::vector<api::PageRecord>& pages,
                          const std::optional<nlohmann::json>& config);
Status updateAssetRegister(const ServiceTarget& target,
                           const std::vector<api::AssetRecord>& assets);
Status associateApiSpec(const ServiceTarget& target, std::string_view filePath,
                        std::string_view storageURL, std::string_view hash, std::int64_t size);
Status deleteServiceApiSpec(const ServiceTarget& target);

}  // namespace velto::publish
