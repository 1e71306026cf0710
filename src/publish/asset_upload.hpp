#pragma once

#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "errors/errors.hpp"
#include "publish/assets.hpp"
#include "publish/path_map.hpp"

namespace velto::publish {

// Upload the given assets in one concurrent batch and return the platform's
// storage URL by stored path; fail with "failed to upload assets: <cause>"
// when any upload failed (the successful ones are then not used).
Result<PathMap> uploadAssets(std::string_view token, std::string_view serviceID,
                             const std::vector<LocalAsset>& assets, const api::Client& client);

// Remove the given stored assets in one call; nothing at all for an empty list.
Status deleteAssets(std::string_view token, std::string_view serviceID,
                    const std::vector<std::string>& paths, const api::Client& client);

}  // namespace velto::publish
