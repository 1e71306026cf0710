#include "publish/links.hpp"

#include <fmt/format.h>

#include "publish/lexical_path.hpp"
#include "publish/regex.hpp"

namespace velto::publish {

namespace {

constexpr bool kAnySeparator = true;

std::string_view view(const re2::StringPiece& piece) {
    return {piece.data(), piece.size()};
}

bool isWebUrl(std::string_view target) {
    return target.starts_with("http://") || target.starts_with("https://");
}

void appendImageLink(const LinkGroups& groups, const PathMap& storageUrls,
                     const PathMap& assetHashes, std::string_view pagePath, std::string& out) {
    const std::string resolved = resolveLinkTarget(pagePath, view(groups[2]));
    const auto url = storageUrls.find(resolved);
    if (url == storageUrls.end()) {
        out.append(view(groups[0]));
        return;
    }
    const auto hash = assetHashes.find(resolved);
    const std::string_view value = hash == assetHashes.end() ? std::string_view{} : hash->second;
    fmt::format_to(std::back_inserter(out), "![{}]({})", view(groups[1]),
                   addCacheBusting(url->second, value));
}

void appendPageLink(const LinkGroups& groups, std::string_view pagePath,
                    std::string_view serviceSlug, std::string_view readmePath, std::string& out) {
    const std::string_view text = view(groups[1]);
    const std::string_view target = view(groups[2]);
    auto put = [&](std::string_view format, auto&&... args) {
        fmt::format_to(std::back_inserter(out), fmt::runtime(format), text, args...);
    };
    if (isWebUrl(target)) {
        out.append(view(groups[0]));
        return;
    }
    const std::string resolved = resolveLinkTarget(pagePath, target);
    if (resolved == readmePath) return put("[{}](../..)");
    if (pagePath == readmePath) return put("[{}]({}/pages/{})", serviceSlug, resolved);

    const std::string pageFolder = dirOf(pagePath, kAnySeparator);
    const std::string targetFolder = dirOf(resolved, kAnySeparator);
    const std::string name = baseOf(resolved, kAnySeparator);
    if (pageFolder == targetFolder) return put("[{}](./{})", name);
    if (auto relative = relativePath(pageFolder, targetFolder, kAnySeparator))
        return put("[{}]({}/{})", *relative, name);
    put("[{}]({}/pages/{})", serviceSlug, resolved);
}

}  // namespace

std::string resolveLinkTarget(std::string_view pagePath, std::string_view target) {
    // A leading "/" means the project root; the rest is taken as written.
    if (target.starts_with("/")) return std::string(target.substr(1));
    std::string resolved;
    if (target.starts_with("./")) {
        resolved = joinPaths(dirOf(pagePath, kAnySeparator), target.substr(2), kAnySeparator);
    } else if (target.starts_with("../")) {
        const std::string parent = dirOf(dirOf(pagePath, kAnySeparator), kAnySeparator);
        resolved = joinPaths(parent, target.substr(3), kAnySeparator);
    } else {
        resolved = joinPaths(dirOf(pagePath, kAnySeparator), target, kAnySeparator);
    }
    return toForwardSlashes(resolved);
}

std::string addCacheBusting(std::string_view url, std::string_view value) {
    if (value.empty()) return std::string(url);
    const char* separator = url.find('?') == std::string_view::npos ? "?" : "&";
    return fmt::format("{}{}v={}", url, separator, value);
}

void rewriteImageLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                       std::string_view pagePath) {
    replaceAllMatches(text, imageLinkPattern(), [&](const LinkGroups& groups, std::string& out) {
        appendImageLink(groups, storageUrls, assetHashes, pagePath, out);
    });
}

void rewriteMarkdownLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                          std::string_view pagePath, std::string_view serviceSlug,
                          std::string_view readmePath) {
    rewriteImageLinks(text, storageUrls, assetHashes, pagePath);
    replaceAllMatches(text, pageLinkPattern(), [&](const LinkGroups& groups, std::string& out) {
        appendPageLink(groups, pagePath, serviceSlug, readmePath, out);
    });
}

std::string transformImageLinks(std::string_view text, const PathMap& storageUrls,
                                const PathMap& assetHashes, std::string_view pagePath) {
    std::string out(text);
    rewriteImageLinks(out, storageUrls, assetHashes, pagePath);
    return out;
}

std::string transformMarkdownLinks(std::string_view text, const PathMap& storageUrls,
                                   const PathMap& assetHashes, std::string_view pagePath,
                                   std::string_view serviceSlug, std::string_view readmePath) {
    std::string out(text);
    rewriteMarkdownLinks(out, storageUrls, assetHashes, pagePath, serviceSlug, readmePath);
    return out;
}

}  // namespace velto::publish
