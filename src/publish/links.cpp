#include "publish/links.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

#include "markdown/page.hpp"
#include "markdown/resolve.hpp"
#include "publish/lexical_path.hpp"
#include "publish/link_scan.hpp"
#include "publish/regex.hpp"
#include "util/path.hpp"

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

// The target of a page link to the project path `resolved`, appended to
// `out`: "../.." for the README, "<slug>/pages/<path>" from the README or
// where no relative path exists, else relative to the page's folder.
void appendPageTarget(const ResolvedLink& resolved, const LinkBase& base,
                      std::string_view serviceSlug, std::string_view readmePath, std::string& out) {
    auto put = [&](std::initializer_list<std::string_view> pieces) {
        for (std::string_view piece : pieces) out += piece;
    };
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

// A pattern's target resolved against its page: as resolveLinkTarget
// resolves it, except that with the documentation folder as the site's
// root "/x" lies in that folder.
ResolvedLink resolvePatternTarget(const LinkBase& base, std::string_view target,
                                  const LinkSite* site) {
    if (site && site->siteRoot == markdown::SiteRoot::Documentation && target.starts_with('/'))
        return {toForwardSlashes(joinPaths(site->docsFolder, target.substr(1), kAnySeparator)),
                false};
    return base.resolve(target);
}

void appendPageLink(const LinkGroups& groups, const LinkBase& base, std::string_view serviceSlug,
                    std::string_view readmePath, std::string& out, const LinkSite* site = nullptr) {
    const std::string_view target = view(groups[2]);
    if (isWebUrl(target)) {
        out.append(view(groups[0]));
        return;
    }
    // "[text](" then the new target, then ")": a page of many links is
    // rewritten without formatting each one.
    out += '[';
    out += view(groups[1]);
    out += "](";
    appendPageTarget(resolvePatternTarget(base, target, site), base, serviceSlug, readmePath, out);
    out += ')';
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

LinkSite LinkSite::forFolder(std::string_view projectRoot, std::string_view docsFolder,
                             markdown::SiteRoot siteRoot) {
    LinkSite site;
    site.siteRoot = siteRoot;
    const std::string folder = cleanPath(docsFolder, util::BackslashSeparates());
    const std::string absolute =
        util::IsAbsoluteOnHost(folder) ? folder : joinPaths(projectRoot, folder);
    // The asset scan names assets from the folder's parent, so its own
    // name leads them (the project's name when it is the project itself).
    site.assetRoot = toForwardSlashes(baseOf(absolute));
    if (util::IsAbsoluteOnHost(folder)) {
        auto relative = relativePath(projectRoot, folder);
        site.docsFolder = relative ? toForwardSlashes(*relative) : ".";
    } else {
        site.docsFolder = toForwardSlashes(folder);
    }
    return site;
}

void LinkSite::addPage(std::string_view path) {
    pages.emplace(path);
    folders.emplace(".");
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        folders.emplace(path.substr(0, slash));
}

std::string LinkSite::assetPath(std::string_view path) const {
    if (docsFolder == ".") return assetRoot + "/" + std::string(path);
    if (path.size() <= docsFolder.size() || !path.starts_with(docsFolder) ||
        path[docsFolder.size()] != '/')
        return {};
    return assetRoot + std::string(path.substr(docsFolder.size()));
}

namespace {

// One replacement of the bytes [begin, end) of a page.
struct Edit {
    std::size_t begin = 0, end = 0;
    std::string text;
};

// Everything one site-aware rewrite of a page reads.
struct SiteRewrite {
    std::string_view text;
    const PathMap& storageUrls;
    const PathMap& assetHashes;
    const LinkBase& base;
    std::string_view serviceSlug;
    std::string_view readmePath;
    const LinkSite& site;
    LinkLookups* lookups;
};

// The storage URL of the asset at project path `path`, with its
// cache-busting value; false when the platform does not hold it.
bool assetUrl(const SiteRewrite& r, std::string_view path, std::string& out) {
    const std::string key = r.site.assetPath(path);
    if (r.lookups && !key.empty()) r.lookups->assets.push_back(key);
    const auto url = key.empty() ? r.storageUrls.end() : r.storageUrls.find(key);
    if (url == r.storageUrls.end()) return false;
    const auto hash = r.assetHashes.find(key);
    appendCacheBusting(out, url->second,
                       hash == r.assetHashes.end() ? std::string_view{} : hash->second);
    return true;
}

// The two patterns over the prose [from, to) of the page, as the passes of
// rewriteMarkdownLinks run them: the image pass, then the page-link pass
// over what the image pass made. Each rewrite only replaces a match's
// target, so it is kept as an edit of the page's own bytes; `owned` gets
// every match that decides its bytes (a rewritten image, a page link).
void patternEdits(const SiteRewrite& r, std::size_t from, std::size_t to, std::vector<Edit>& edits,
                  std::vector<markdown::Span>& owned) {
    const std::string_view piece = r.text.substr(from, to - from);
    if (!mayHoldLink(piece)) return;
    // Where the image pass put new bytes: [outBegin, outEnd) of its text
    // stands for [begin, end) of the piece.
    struct Shift {
        std::size_t outBegin, outEnd, begin, end;
    };
    std::vector<Shift> shifts;
    std::string imaged;
    std::size_t copied = 0;
    {
        ImageLinkScan scan(piece);
        LinkMatch m;
        std::string url;
        for (std::size_t pos = 0; pos < piece.size() && scan.next(pos, m); pos = m.end) {
            url.clear();
            const ResolvedLink resolved = resolvePatternTarget(
                r.base, piece.substr(m.group2Start, m.group2End - m.group2Start), &r.site);
            if (!assetUrl(r, resolved.path, url)) continue;
            imaged.append(piece, copied, m.group2Start - copied);
            shifts.push_back(
                {imaged.size(), imaged.size() + url.size(), m.group2Start, m.group2End});
            imaged += url;
            copied = m.group2End;
            edits.push_back({from + m.group2Start, from + m.group2End, url});
            owned.push_back({from + m.start, from + m.end});
        }
    }
    if (!shifts.empty()) imaged.append(piece, copied, std::string_view::npos);
    const std::string_view second = shifts.empty() ? piece : std::string_view(imaged);

    PageLinkScan scan(second);
    LinkMatch m;
    std::size_t next = 0;       // the first shift that may lie at or after a match
    std::ptrdiff_t growth = 0;  // what the shifts before it added
    for (std::size_t pos = 0; pos < second.size() && scan.next(pos, m); pos = m.end) {
        const std::string_view target = second.substr(m.group2Start, m.group2End - m.group2Start);
        if (isWebUrl(target)) continue;
        while (next < shifts.size() && shifts[next].outEnd <= m.group2Start) {
            const Shift& s = shifts[next++];
            growth += static_cast<std::ptrdiff_t>(s.outEnd - s.outBegin) -
                      static_cast<std::ptrdiff_t>(s.end - s.begin);
        }
        // A target that runs into a rewritten image is no target of the
        // page's own bytes: left as written.
        if (next < shifts.size() && shifts[next].outBegin < m.group2End) continue;
        std::string out;
        appendPageTarget(resolvePatternTarget(r.base, target, &r.site), r.base, r.serviceSlug,
                         r.readmePath, out);
        auto back = [&](std::size_t at) {
            return from + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - growth);
        };
        edits.push_back({back(m.group2Start), back(m.group2End), std::move(out)});
        owned.push_back({back(m.start), back(m.end)});
    }
}

// Percent-escape what a path may not hold where it is written: in angle
// brackets only what would close them or the line; bare, also white space
// and parentheses; in HTML, also quotes. "%", "?" and "#" always, since
// they would be read as an escape, a query or a fragment.
std::string escapePath(std::string_view path, bool angled, bool html) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        bool escape =
            byte < 0x20 || byte == 0x7f || c == '%' || c == '?' || c == '#' || c == '<' || c == '>';
        if (!angled) escape = escape || c == ' ' || c == '(' || c == ')';
        if (html) escape = escape || c == '"' || c == '\'' || c == '&' || c == ' ';
        if (!escape) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
    return out;
}

// "&" starts a character reference in an attribute value.
std::string htmlAttribute(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '&')
            out += "&amp;";
        else
            out.push_back(c);
    }
    return out;
}

// The new destination of a link the patterns left alone: the storage URL of
// an asset (keeping a fragment), or a page's target (keeping the query and
// fragment); none when it leads anywhere else.
std::optional<std::string> modelTarget(const SiteRewrite& r, const markdown::Link& link,
                                       const markdown::ProjectView& view) {
    const markdown::Resolution resolved = markdown::resolveTarget(r.base.page(), link.target, view);
    const bool html = link.form == markdown::LinkForm::Html;
    const std::string_view written =
        r.text.substr(link.path.end, link.destination.end - link.path.end);
    // What is made here is escaped for where it goes; what follows the
    // path is kept exactly as written.
    std::string made;
    std::string_view kept;
    switch (resolved.kind) {
        case markdown::Resolution::Asset: {
            if (!assetUrl(r, resolved.path, made)) return std::nullopt;
            kept = written.substr(std::min(written.find('#'), written.size()));
            break;
        }
        case markdown::Resolution::Page:
        case markdown::Resolution::FolderIndex: {
            std::string target;
            appendPageTarget({resolved.path, true}, r.base, r.serviceSlug, r.readmePath, target);
            made = escapePath(target, link.angled, html);
            kept = written;
            break;
        }
        default:
            return std::nullopt;
    }
    std::string out = html ? htmlAttribute(made) : std::move(made);
    out += kept;
    return out;
}

// The edits for the links the page model finds that no pattern match
// decides, each destination once (reference links share their definition's).
void modelEdits(const SiteRewrite& r, const markdown::Page& page, std::vector<markdown::Span> owned,
                std::vector<Edit>& edits) {
    std::sort(owned.begin(), owned.end(),
              [](const markdown::Span& a, const markdown::Span& b) { return a.begin < b.begin; });
    auto isOwned = [&owned](const markdown::Span& span) {
        auto after =
            std::upper_bound(owned.begin(), owned.end(), span.begin,
                             [](std::size_t at, const markdown::Span& o) { return at < o.end; });
        return after != owned.end() && after->begin < span.end;
    };
    const markdown::ProjectView view{r.site.docsFolder, r.site.siteRoot,
                                     [&r](const std::string& path) {
                                         if (r.lookups) r.lookups->entries.push_back(path);
                                         return siteEntry(r.site, r.storageUrls, path);
                                     }};
    std::unordered_set<std::size_t> done;
    for (const markdown::Link& link : page.links) {
        const markdown::Span& destination = link.destination;
        if (destination.empty() || isOwned(destination) || page.inCode(destination.begin)) continue;
        if (!done.insert(destination.begin).second) continue;
        if (auto target = modelTarget(r, link, view))
            edits.push_back({destination.begin, destination.end, std::move(*target)});
    }
}

}  // namespace

markdown::Entry siteEntry(const LinkSite& site, const PathMap& storageUrls,
                          const std::string& path) {
    if (site.pages.contains(path)) return markdown::Entry::Page;
    const std::string key = site.assetPath(path);
    if (!key.empty() && storageUrls.contains(key)) return markdown::Entry::Asset;
    if (site.folders.contains(path)) return markdown::Entry::Folder;
    return markdown::Entry::Missing;
}

void rewriteMarkdownLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                          std::string_view pagePath, std::string_view serviceSlug,
                          std::string_view readmePath, const LinkSite& site, LinkLookups* lookups) {
    if (text.find_first_of("[<") == std::string::npos) return;
    const LinkBase base(pagePath);
    const SiteRewrite r{text,        storageUrls, assetHashes, base,
                        serviceSlug, readmePath,  site,        lookups};
    const markdown::Page page = markdown::scanPage(text);
    std::vector<Edit> edits;
    std::vector<markdown::Span> owned;
    std::size_t pos = 0;
    for (const markdown::Code& code : page.code) {
        if (pos < code.span.begin) patternEdits(r, pos, code.span.begin, edits, owned);
        pos = code.span.end;
    }
    if (pos < text.size()) patternEdits(r, pos, text.size(), edits, owned);
    modelEdits(r, page, std::move(owned), edits);
    if (edits.empty()) return;
    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        if (edit.begin < copied) continue;  // never two edits of the same bytes
        out.append(text, copied, edit.begin - copied);
        out += edit.text;
        copied = edit.end;
    }
    out.append(text, copied, std::string::npos);
    text.swap(out);
}

}  // namespace velto::publish
