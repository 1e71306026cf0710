#pragma once

// Images and other media of the documentation folder: found by extension,
// hashed, compared with the platform's asset list, and described in the asset
// register sent at the end of a publish.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "markdown/resolve.hpp"
#include "publish/hash_cache.hpp"
#include "publish/path_map.hpp"
#include "publish/walk.hpp"

namespace velto::publish {

// One local asset file.
struct LocalAsset {
    std::string FilePath;      // the path on disk, as walked
    std::string RelativePath;  // the path on the platform: relative to the
                               // documentation folder's parent, forward slashes
    std::int64_t Size = 0;     // bytes
    std::string Hash;          // content hash of the file
    // The file as the walk found it, before it was hashed (none when the
    // system could not tell it, and no hash cache asked for it).
    std::optional<util::FileIdentity> identity;
};

// The outcome of comparing local assets with the platform's.
struct AssetComparison {
    std::vector<LocalAsset> toUpload;   // new or changed assets, in walk order
    std::vector<std::string> toDelete;  // remote paths no local asset matched, in remote order
};

// Return the extension set for `extensions`: each entry given a leading "."
// when it lacks one (an empty entry becomes "."), lower-cased, duplicates
// collapsed.
std::set<std::string> buildExtensionSet(const std::vector<std::string>& extensions);

// Find the files under `docsFolder` (a folder on disk, or a single file;
// relative to `projectRoot`, the project's absolute folder written with
// forward slashes as project::rootText gives it, or absolute) whose
// extension, compared without regard to ASCII case, is in the extension set
// of `extensions`, less those for which `skip` returns true; hash each one as
// a stream, on every core. Return them in lexical walk order, or the first
// failure of the walk or of a hash, unchanged. With an enabled `cache`, a file
// whose identity it remembers is not read, and every asset carries the
// identity it had when hashed. A file whose path relative to `projectRoot`
// (forward slashes) is in `linked` is an asset whatever its extension.
Result<std::vector<LocalAsset>> scanDocsForAssets(
    const std::string& projectRoot, const std::string& docsFolder,
    const std::vector<std::string>& extensions, const WalkFilter& skip = {},
    const HashCache* cache = nullptr, const std::unordered_set<std::string>* linked = nullptr);

// Where the pages that link to files look for them.
struct LinkedFileScan {
    std::string docsFolder;  // as configured
    std::string readmePath;  // as configured; empty: none
    std::vector<std::string> pageExtensions;
    markdown::SiteRoot siteRoot = markdown::SiteRoot::Project;
};

// Return the project paths (forward slashes) of the files that the pages
// under the documentation folder and the README link to or show, read from
// disk, less the pages themselves. A page that cannot be read links to
// nothing here; reading it fails where the pages are read.
std::unordered_set<std::string> findLinkedFiles(const std::string& projectRoot,
                                                const LinkedFileScan& scan,
                                                const WalkFilter& skip = {});

// Compare local assets with the platform's records by path and content hash;
// with `forceUpload` every asset the platform has counts as changed.
AssetComparison compareAssets(const std::vector<LocalAsset>& local,
                              const std::vector<api::AssetRecord>& remote, bool forceUpload);

// Return the register entries for the local assets the platform stores after
// this run: those whose RelativePath is a key of `storageUrls`, in walk order,
// with the local hash and size and a content type chosen by extension.
std::vector<api::AssetRecord> createAssetRegister(const std::vector<LocalAsset>& local,
                                                  const PathMap& storageUrls);

// Return the content type the platform is told for a file with this path.
std::string contentTypeFor(const std::string& path);

}  // namespace velto::publish
