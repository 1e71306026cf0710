#include "publish/links.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

#include "markdown/page.hpp"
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

// addCacheBusting(url, value), appended to `out`.
void appendCacheBusting(std::string& out, std::string_view url, std::string_view value) {
    out += url;
    if (value.empty()) return;
    out += url.find('?') == std::string_view::npos ? "?v=" : "&v=";
    out += value;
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
    out += "![";
    out += view(groups[1]);
    out += "](";
    appendCacheBusting(out, url->second, value);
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

    // The target's folder and name: for a clean path, dirOf and baseOf are
    // where its last slash splits it.
    std::string folderText, nameText;
    std::string_view targetFolder, name;
    if (resolved.clean) {
        const std::string_view path = resolved.path;
        const std::size_t slash = path.rfind('/');
        targetFolder = slash == std::string_view::npos ? "." : path.substr(0, slash);
        name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    } else {
        folderText = dirOf(resolved.path, kAnySeparator);
        nameText = baseOf(resolved.path, kAnySeparator);
        targetFolder = folderText;
        name = nameText;
    }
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
    std::string out;
    appendCacheBusting(out, url, value);
    return out;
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

namespace {

void imagePass(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
               const LinkBase& base) {
    replaceLinks<ImageLinkScan>(text, [&](const LinkGroups& groups, std::string& out) {
        appendImageLink(groups, storageUrls, assetHashes, base, out);
    });
}

}  // namespace

// Rare bytes are found with memchr; four blanks in a row with a skipping
// search, since looking for them blank by blank stops at every space of the
// prose and cost more than the rewrite this test spares.
bool mayHoldCode(std::string_view text) {
    for (std::string_view mark : {"`", "\t", "~~~", "<!--"})
        if (text.find(mark) != std::string_view::npos) return true;
    static constexpr std::string_view kFourBlanks = "    ";
    static const std::boyer_moore_horspool_searcher fourBlanks(kFourBlanks.begin(),
                                                               kFourBlanks.end());
    return std::search(text.begin(), text.end(), fourBlanks) != text.end();
}

namespace {

// Run `rewrite` over the bytes of `text` that are not code, piece by piece,
// and copy code spans, code blocks and HTML comments through as they are:
// the reader shows code as written, so a link-shaped text in it must stay.
// A link never reaches across code either, as the reader sees none there.
template <class Rewrite>
void rewriteOutsideCode(std::string& text, Rewrite rewrite) {
    if (!mayHoldLink(text)) return;
    if (!mayHoldCode(text)) return rewrite(text);
    const markdown::Page page = markdown::scanPage(text);
    if (page.code.empty()) return rewrite(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string piece;
    auto prose = [&](std::size_t from, std::size_t to) {
        if (from >= to) return;
        piece.assign(text, from, to - from);
        rewrite(piece);
        out += piece;
    };
    std::size_t pos = 0;
    for (const markdown::Code& code : page.code) {
        prose(pos, code.span.begin);
        out.append(text, code.span.begin, code.span.end - code.span.begin);
        pos = code.span.end;
    }
    prose(pos, text.size());
    text.swap(out);
}

}  // namespace

void rewriteImageLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                       std::string_view pagePath) {
    if (!mayHoldLink(text)) return;
    const LinkBase base(pagePath);
    rewriteOutsideCode(
        text, [&](std::string& piece) { imagePass(piece, storageUrls, assetHashes, base); });
}

void rewriteMarkdownLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                          std::string_view pagePath, std::string_view serviceSlug,
                          std::string_view readmePath) {
    if (!mayHoldLink(text)) return;
    // One base for both passes: the page's folder is worked out once.
    const LinkBase base(pagePath);
    rewriteOutsideCode(text, [&](std::string& piece) {
        imagePass(piece, storageUrls, assetHashes, base);
        replaceLinks<PageLinkScan>(piece, [&](const LinkGroups& groups, std::string& out) {
            appendPageLink(groups, base, serviceSlug, readmePath, out);
        });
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
