#include "publish/links.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <optional>

#include "publish/lexical_path.hpp"
#include "publish/link_scan.hpp"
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
                     const PathMap& assetHashes, const LinkBase& base, std::string& out) {
    const std::string resolved = base.resolve(view(groups[2])).path;
    const auto url = storageUrls.find(resolved);
    if (url == storageUrls.end()) {
        out.append(view(groups[0]));
        return;
    }
    const auto hash = assetHashes.find(resolved);
    const std::string_view value = hash == assetHashes.end() ? std::string_view{} : hash->second;
    // "![alt](<url>)" with the URL as addCacheBusting gives it, in pieces.
    out += "![";
    out += view(groups[1]);
    out += "](";
    out += url->second;
    if (!value.empty()) {
        out += url->second.find('?') == std::string::npos ? "?v=" : "&v=";
        out += value;
    }
    out += ')';
}

void appendPageLink(const LinkGroups& groups, const LinkBase& base, std::string_view serviceSlug,
                    std::string_view readmePath, std::string& out) {
    const std::string_view text = view(groups[1]);
    const std::string_view target = view(groups[2]);
    // "[text](" then the pieces of the new target, then ")": a page of many
    // links is rewritten without formatting each one.
    auto put = [&](std::initializer_list<std::string_view> pieces) {
        out += '[';
        out += text;
        out += "](";
        for (std::string_view piece : pieces) out += piece;
        out += ')';
    };
    if (isWebUrl(target)) {
        out.append(view(groups[0]));
        return;
    }
    const ResolvedLink resolved = base.resolve(target);
    const std::string_view pagePath = base.page();
    if (resolved.path == readmePath) return put({"../.."});
    if (pagePath == readmePath) return put({serviceSlug, "/pages/", resolved.path});

    if (resolved.clean) {
        // dirOf and baseOf of a clean path are where its last slash splits it.
        const std::string_view path = resolved.path;
        const std::size_t slash = path.rfind('/');
        const std::string_view targetFolder =
            slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash);
        const std::string_view name =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (base.folder() == targetFolder) return put({"./", name});
        if (auto relative = relativeOfCleanPaths(base.folder(), targetFolder))
            return put({*relative, "/", name});
        return put({serviceSlug, "/pages/", resolved.path});
    }
    const std::string targetFolder = dirOf(resolved.path, kAnySeparator);
    const std::string name = baseOf(resolved.path, kAnySeparator);
    if (base.folder() == targetFolder) return put({"./", name});
    if (auto relative = relativePath(base.folder(), targetFolder, kAnySeparator))
        return put({*relative, "/", name});
    put({serviceSlug, "/pages/", resolved.path});
}

}  // namespace

LinkBase::LinkBase(std::string_view pagePath)
    : m_page(pagePath), m_folder(dirOf(pagePath, kAnySeparator)) {}

ResolvedLink LinkBase::resolve(std::string_view target) const {
    if (!target.starts_with("/")) {
        std::string_view folder = m_folder;
        std::string_view rest = target;
        if (target.starts_with("./")) {
            rest = target.substr(2);
        } else if (target.starts_with("../")) {
            folder = parent();
            rest = target.substr(3);
        }
        if (folder != "/" && isCleanRelative(rest, kAnySeparator)) {
            if (folder == ".") return {std::string(rest), true};
            std::string joined;
            joined.reserve(folder.size() + 1 + rest.size());
            joined.append(folder).append("/").append(rest);
            return {std::move(joined), true};
        }
    }
    return {resolveLinkTarget(m_page, target), false};
}

const std::string& LinkBase::parent() const {
    if (!m_parent) m_parent = dirOf(m_folder, kAnySeparator);
    return *m_parent;
}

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

// Replace every match that `Scan` finds, left to right, by what `replace`
// appends; the text between matches is kept as it is, and a text without a
// match is neither copied nor changed.
template <class Scan, class Replace>
void replaceLinks(std::string& text, Replace replace) {
    if (!mayHoldLink(text)) return;
    Scan scan(text);
    LinkMatch m;
    std::size_t pos = 0;
    std::string out;
    bool matched = false;
    auto piece = [&text](std::size_t from, std::size_t to) {
        return re2::StringPiece(text.data() + from, to - from);
    };
    while (pos < text.size() && scan.next(pos, m)) {
        if (!matched) {
            out.reserve(text.size() + text.size() / 8);
            matched = true;
        }
        out.append(text, pos, m.start - pos);
        const LinkGroups groups = {piece(m.start, m.end), piece(m.group1Start, m.group1End),
                                   piece(m.group2Start, m.group2End)};
        replace(groups, out);
        pos = m.end;
    }
    if (!matched) return;
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    text.swap(out);
}

void rewriteImageLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                       std::string_view pagePath) {
    if (!mayHoldLink(text)) return;
    const LinkBase base(pagePath);
    replaceLinks<ImageLinkScan>(text, [&](const LinkGroups& groups, std::string& out) {
        appendImageLink(groups, storageUrls, assetHashes, base, out);
    });
}

void rewriteMarkdownLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                          std::string_view pagePath, std::string_view serviceSlug,
                          std::string_view readmePath) {
    if (!mayHoldLink(text)) return;
    const LinkBase base(pagePath);
    replaceLinks<ImageLinkScan>(text, [&](const LinkGroups& groups, std::string& out) {
        appendImageLink(groups, storageUrls, assetHashes, base, out);
    });
    replaceLinks<PageLinkScan>(text, [&](const LinkGroups& groups, std::string& out) {
        appendPageLink(groups, base, serviceSlug, readmePath, out);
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
