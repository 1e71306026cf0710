#include "publish/assets.hpp"

#include <fmt/format.h>

#include <string_view>
#include <unordered_map>
#include <utility>

#include "publish/lexical_path.hpp"
#include "publish/read_file.hpp"
#include "publish/walk.hpp"
#include "util/hash.hpp"

namespace velto::publish {

std::set<std::string> buildExtensionSet(const std::vector<std::string>& extensions) {
    std::set<std::string> set;
    for (const auto& extension : extensions) {
        std::string entry = extension.starts_with('.') ? extension : "." + extension;
        set.insert(asciiLower(entry));
    }
    return set;
}

Result<std::vector<LocalAsset>> scanDocsForAssets(const std::string& docsFolder,
                                                  const std::vector<std::string>& extensions) {
    const std::set<std::string> wanted = buildExtensionSet(extensions);
    // Assets are stored relative to the folder that holds the documentation
    // folder, so the folder's own name leads every asset path.
    std::string root = cleanPath(docsFolder);
    if (!root.starts_with('/')) {
        auto cwd = currentFolder();
        if (!cwd) return Fail(std::move(cwd).error());
        root = joinPaths(*cwd, root);
    }
    const std::string base = dirOf(root);
    std::vector<LocalAsset> assets;
    auto walked = walkTree(root, [&](const WalkEntry& entry) -> Status {
        if (entry.isFolder) return {};
        if (!wanted.contains(asciiLower(extensionOf(entry.path)))) return {};
        auto relative = relativePath(base, entry.path);
        if (!relative)
            return Fail(fmt::format("Rel: can't make {} relative to {}", entry.path, base));
        auto hash = util::ComputeFileHash(entry.path);
        if (!hash) return Fail(std::move(hash).error());
        assets.push_back(
            LocalAsset{entry.path, toForwardSlashes(*relative), entry.size, std::move(*hash)});
        return {};
    });
    if (!walked) return Fail(std::move(walked).error());
    return assets;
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
    auto found = kTypes.find(asciiLower(extensionOf(path)));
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
