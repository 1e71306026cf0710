#include "publish/assets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "markdown/page.hpp"
#include "publish/lexical_path.hpp"
#include "publish/pages.hpp"
#include "publish/read_file.hpp"
#include "publish/walk.hpp"
#include "util/bounded_pool.hpp"
#include "util/cores.hpp"
#include "util/hash.hpp"
#include "util/path.hpp"
#include "util/text.hpp"

namespace velto::publish {

std::set<std::string> buildExtensionSet(const std::vector<std::string>& extensions) {
    std::set<std::string> set;
    for (const auto& extension : extensions) {
        std::string entry = extension.starts_with('.') ? extension : "." + extension;
        set.insert(util::ToLowerAscii(entry));
    }
    return set;
}

namespace {

// The content hash of one asset, from the cache when it vouches for the file.
// The identity is taken before the file is read, so an edit while it is read
// shows as a different identity next time.
Result<std::string> hashAsset(LocalAsset& asset, const HashCache* cache) {
    if (cache && cache->enabled()) {
        if (!asset.identity)
            if (auto identity = util::IdentifyFile(asset.FilePath)) asset.identity = *identity;
        if (asset.identity)
            if (const CachedHash* known =
                    cache->find(CacheKind::Asset, asset.FilePath, *asset.identity))
                return known->hash;
    }
    return util::ComputeFileHash(asset.FilePath);
}

// Hash every asset in place on up to one thread per core; return the failure
// of the first asset in list order that could not be hashed.
Status hashAll(std::vector<LocalAsset>& assets, const HashCache* cache) {
    struct Hashed {
        std::size_t index;
        Result<std::string> hash;
    };
    std::vector<std::size_t> indexes(assets.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    std::vector<std::optional<Error>> failures(assets.size());
    const std::size_t threads = util::WorkerCount();
    util::RunBounded(
        indexes, threads,
        [&](std::size_t i) {
            // Each worker touches only its own asset.
            return Hashed{i, hashAsset(assets[i], cache)};
        },
        [&](Hashed result) {
            if (result.hash)
                assets[result.index].Hash = std::move(*result.hash);
            else
                failures[result.index] = std::move(result.hash).error();
        });
    for (auto& failure : failures)
        if (failure) return Fail(std::move(*failure));
    return {};
}

}  // namespace

Result<std::vector<LocalAsset>> scanDocsForAssets(const std::string& projectRoot,
                                                  const std::string& docsFolder,
                                                  const std::vector<std::string>& extensions,
                                                  const WalkFilter& skip, const HashCache* cache,
                                                  const std::unordered_set<std::string>* linked) {
    const std::set<std::string> wanted = buildExtensionSet(extensions);
    // Assets are stored relative to the folder that holds the documentation
    // folder, so the folder's own name leads every asset path.
    std::string root = cleanPath(docsFolder, util::BackslashSeparates());
    if (!util::IsAbsoluteOnHost(root)) root = joinPaths(projectRoot, root);
    const std::string base = dirOf(root);
    std::vector<LocalAsset> assets;
    auto isAsset = [&wanted](std::string_view name) {
        return wanted.contains(util::ToLowerAscii(extensionOf(name)));
    };
    // A linked file may have any name, so with links every file is looked at.
    const bool anyName = linked && !linked->empty();
    auto isLinked = [&](const std::string& path) {
        if (!anyName) return false;
        auto relative = relativePath(projectRoot, path);
        return relative && linked->contains(toForwardSlashes(*relative));
    };
    auto walked = walkTree(
        root,
        [&](const WalkEntry& entry) -> Status {
            if (entry.isFolder) return {};
            if (!isAsset(entry.path) && !isLinked(entry.path)) return {};
            if (skip && skip(entry)) return {};
            auto relative = relativePath(base, entry.path);
            if (!relative)
                return Fail(fmt::format("Rel: can't make {} relative to {}", entry.path, base));
            assets.push_back(LocalAsset{
                entry.path, toForwardSlashes(*relative), entry.size, {}, entry.identity});
            return {};
        },
        [&](std::string_view name) { return anyName || isAsset(name); });
    // Hashing is the cost that grows with the project; spread it over every
    // core. A failure is reported as the sequential walk would have met it:
    // the first file in walk order that failed, else the walk's own failure.
    VELTO_TRY_STATUS(hashAll(assets, cache));
    VELTO_TRY_STATUS(walked);
    return assets;
}

std::unordered_set<std::string> findLinkedFiles(const std::string& projectRoot,
                                                const LinkedFileScan& scan,
                                                const WalkFilter& skip) {
    PageListing listing =
        listMarkdownFiles(projectRoot, scan.docsFolder, skip, false, scan.pageExtensions);
    if (!scan.readmePath.empty())
        listing.pages.push_back({joinPaths(projectRoot, scan.readmePath),
                                 toForwardSlashes(cleanPath(scan.readmePath)), std::nullopt,
                                 false});
    std::unordered_set<std::string> pages;
    for (const PageSource& page : listing.pages) pages.insert(page.FilePath);
    // Every path a link names counts, whatever lies there: the walk of the
    // documentation folder then takes the ones it finds.
    const std::string folder = cleanPath(scan.docsFolder, util::BackslashSeparates());
    const markdown::ProjectView view{toForwardSlashes(folder), scan.siteRoot,
                                     [](const std::string&) { return markdown::Entry::File; }};
    std::unordered_set<std::string> linked;
    for (const PageSource& page : listing.pages) {
        auto text = readWholeFile(page.diskPath);
        if (!text) continue;
        for (const markdown::Link& link : markdown::scanPage(*text).links) {
            const markdown::Resolution resolved =
                markdown::resolveTarget(page.FilePath, link.target, view);
            if (resolved.kind == markdown::Resolution::Unpublished &&
                !pages.contains(resolved.path))
                linked.insert(resolved.path);
        }
    }
    return linked;
}

AssetComparison compareAssets(const std::vector<LocalAsset>& local,
                              const std::vector<api::AssetRecord>& remote, bool forceUpload) {
    std::unordered_map<std::string_view, const api::AssetRecord*> index;
    index.reserve(remote.size());
    for (const auto& record : remote) index.emplace(record.Path, &record);

    AssetComparison result;
    std::unordered_map<std::string_view, std::size_t> taken;
    for (const auto& asset : local) {
        auto found = index.find(asset.RelativePath);
        if (found == index.end()) {
            result.toUpload.push_back(asset);
            continue;
        }
        if (asset.Hash != found->second->Hash || forceUpload) result.toUpload.push_back(asset);
        ++taken[found->second->Path];
    }
    // Remote paths in order, less the first match of each local asset; counts
    // give the same list as repeated first-entry removal without a quadratic search.
    for (const auto& record : remote) {
        auto it = taken.find(record.Path);
        if (it != taken.end() && it->second > 0) {
            --it->second;
            continue;
        }
        result.toDelete.push_back(record.Path);
    }
    return result;
}

std::string contentTypeFor(const std::string& path) {
    static const std::unordered_map<std::string_view, std::string_view> kTypes = {
        {".md", "text/markdown"},  {".pdf", "application/pdf"}, {".png", "image/png"},
        {".svg", "image/svg+xml"}, {".gif", "image/gif"},       {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
    };
    auto found = kTypes.find(util::ToLowerAscii(extensionOf(path)));
    return std::string(found == kTypes.end() ? "application/octet-stream" : found->second);
}

std::vector<api::AssetRecord> createAssetRegister(const std::vector<LocalAsset>& local,
                                                  const PathMap& storageUrls) {
    std::vector<api::AssetRecord> entries;
    for (const auto& asset : local) {
        auto url = storageUrls.find(asset.RelativePath);
        if (url == storageUrls.end()) continue;
        api::AssetRecord entry;
        entry.Path = asset.RelativePath;
        entry.Hash = asset.Hash;
        entry.Size = asset.Size;
        entry.StorageURL = url->second;
        entry.ContentType = contentTypeFor(asset.RelativePath);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace velto::publish
