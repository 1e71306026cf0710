#pragma once

// config.exclude: files under the documentation folder that are neither
// pages nor assets (fragments a site generator includes into pages, say).
// They are taken out of a publish's lists right after the walk, so nothing
// later, the hash cache included, ever sees them.

#include <string>
#include <vector>

#include "project/glob.hpp"
#include "publish/assets.hpp"
#include "publish/pages.hpp"

namespace velto::publish {

// Drop the listed pages whose project path an exclude pattern matches.
void excludePages(PageListing& listing, const project::GlobList& exclude);

// Drop the assets whose project path (the documentation folder `docsFolder`
// joined to the asset's place inside it) an exclude pattern matches.
void excludeAssets(std::vector<LocalAsset>& assets, const project::GlobList& exclude,
                   const std::string& docsFolder);

}  // namespace velto::publish
