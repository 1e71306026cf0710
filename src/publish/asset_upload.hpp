#pragma once

#include <vector>

#include "errors/errors.hpp"
#include "publish/assets.hpp"
#include "publish/path_map.hpp"
#include "publish/reporter.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

// Upload the given assets in one concurrent batch and return the platform's
// storage URL by stored path; fail with "failed to upload assets: <cause>"
// when any upload failed (the successful ones are then not used). A writer
// that sends shows the uploads as a count on `out`, as page uploads are.
Result<PathMap> uploadAssets(const ServiceTarget& target, const std::vector<LocalAsset>& assets,
                             Reporter& out);

// Remove the given stored assets in one call; nothing at all for an empty list.
Status deleteAssets(const ServiceTarget& target, const std::vector<std::string>& paths,
                    Reporter& out);

}  // namespace velto::publish
