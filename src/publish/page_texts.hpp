#pragma once

// The texts of a publish's pages. A publish keeps none of them: each page is
// read and rewritten on its way to the hash of its final text, on every
// core, and read and rewritten again by the task that uploads it, so memory
// follows the uploads in flight rather than the size of the project. A page
// whose file the hash cache vouches for, and whose hash the platform holds,
// is not read at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "publish/compare.hpp"
#include "publish/hash_cache.hpp"
#include "publish/links.hpp"
#include "publish/local_page.hpp"
#include "publish/pages.hpp"
#include "publish/path_map.hpp"

namespace velto::publish {

// What a page's final text depends on besides its own bytes and path.
struct RewriteInputs {
    std::string slug;
    std::string readmePath;     // as configured
    PathMap firstStorageUrls;   // the URLs of the assets the platform had
    PathMap storageUrls;        // those and the URLs of assets stored by this run
    PathMap assetHashes;        // the cache-busting values (of stored assets too)
    bool assetsStored = false;  // new assets were stored: pages are rewritten with them
    // The documentation folder, the site's root and the pages sent, which
    // every page's links are resolved against.
    LinkSite site;
};

// Return a digest of the inputs that every page's first rewrite shares (the
// settings, with the project folder): a page remembered under another
// digest is rewritten again. What a page's links lead to is its own, in
// its destinations. Fail as hashing fails.
Result<std::string> rewriteInputsDigest(const RewriteInputs& inputs, std::string_view project);

// The lookups of a page's rewrite as the hash cache keeps them: each path
// once, in order, with what it was looked up in.
std::string encodeDestinations(const LinkLookups& lookups);

// A digest of what the encoded `destinations` resolve to with the maps and
// site of the first rewrite (`inputs.firstStorageUrls`, `assetHashes`,
// `site`); empty for a page that looked nothing up. A page whose
// destinations give the digest they gave when it was remembered is
// rewritten to the bytes it was then. Fail as hashing fails.
Result<std::string> destinationsDigest(const RewriteInputs& inputs, std::string_view destinations);

// One page to read: where from, and whether it is the README (Order -1).
struct PageJob {
    PageSource source;
    bool isReadme = false;
};

// The failure of one item of a list.
struct ItemFailure {
    std::size_t index;
    Error error;
};

// What reading the pages needs besides the pages.
struct PageReading {
    const RewriteInputs& inputs;
    const HashCache& cache;
    // The platform's pages; null when they or the assets could not be had
    // (the run stops at that step), and the pages are then only read.
    const RemotePageIndex* remote;
    bool forceUpload;
};

// Bring every job's page to the hash and size of its first rewritten text,
// on every core, into `pages` (one per job, in order). Return the failure of
// the first job in order that could not be read: "failed to read file <path>:
// <cause>", or for the README "failed to read README: <cause>". The paths of
// the jobs that were read move into their pages.
std::optional<ItemFailure> readPages(std::vector<PageJob>& jobs, const PageReading& reading,
                                     std::vector<LocalPage>& pages);

// Bring `pages` to the hashes of their final texts once new assets are
// stored (`inputs.assetsStored`), on every core. A page the platform does not
// have is sent whatever its text: its hash is left empty, for its upload to
// make. Return the first failure in order, worded as readPages's.
std::optional<ItemFailure> refreshFinalHashes(const std::vector<LocalPage*>& pages,
                                              const RemotePageIndex& remote,
                                              const RewriteInputs& inputs);

// Make a page's final text and title again from its file.
Result<api::Page> finalPage(const RewriteInputs& inputs, const LocalPage& page);

}  // namespace velto::publish
