#include "check/docs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "check/kinds.hpp"
#include "check/line_index.hpp"
#include "check/moved_pages.hpp"
#include "check/threads.hpp"
#include "console/escape.hpp"
#include "markdown/anchors.hpp"
#include "markdown/html_tags.hpp"
#include "markdown/page.hpp"
#include "markdown/reader_html.hpp"
#include "project/project.hpp"
#include "project/yaml_syntax.hpp"
#include "publish/assets.hpp"
#include "publish/lexical_path.hpp"
#include "publish/pages.hpp"
#include "publish/project_files.hpp"
#include "publish/read_file.hpp"
#include "publish/walk.hpp"
#include "util/bounded_pool.hpp"
#include "util/cores.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"
#include "util/path.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "util/url.hpp"
#include "util/utf8.hpp"

namespace velto::check {
namespace {

namespace fs = std::filesystem;
using markdown::AnchorSet;
using markdown::Entry;
using markdown::Resolution;

// The longest path and the longest name in it the platform stores.
constexpr std::size_t kMaxStoredPath = 1024;
constexpr std::size_t kMaxStoredName = 255;

// Extensions of Markdown that a publish reads as pages only when
// config.pageExtensions names them.
constexpr std::array<std::string_view, 5> kMarkdownLike = {".mdx", ".markdown", ".mdown", ".mkd",
                                                           ".mkdn"};

// A link with its place in the page.
struct PlacedLink {
    bool image = false;
    std::string target;  // decoded, as the reader takes it
    TextPosition at;
};

// What reading one page gives; its text is let go at once, so memory does
// not grow with the size of the documentation.
struct PageContent {
    std::vector<PlacedLink> links;
    AnchorSet anchors;
    std::vector<Finding> findings;  // the page's own: front matter, raw HTML
    std::string hash;               // of the file's bytes, when asked for
};

// What a link's target is on disk.
struct Page {
    std::string path;  // relative to the project, forward slashes
    PageContent content;
    bool read = false;
};

std::string joinedList(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

Finding finding(const std::string& path, TextPosition at, Severity severity, std::string message,
                std::string_view kind) {
    return {path, at.line, at.column, severity, std::move(message), std::string(kind)};
}

// Front matter the reader cannot read is shown as text at the top of the
// page; the reader takes a block that does not even start like a mapping
// for Markdown, which the check leaves alone too.
void checkFrontMatter(const std::string& path, std::string_view text,
                      const markdown::FrontMatter& front, ForwardPositions& index,
                      std::vector<Finding>& out) {
    // From the opening line's line end, so that the lines the YAML check
    // names are the page's.
    const std::size_t from = front.body.begin > 0 ? front.body.begin - 1 : 0;
    const std::string_view yaml = text.substr(from, front.body.end - from);
    auto checked = project::CheckYamlSyntax(yaml);
    if (checked) return;
    const std::size_t first = yaml.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || yaml[first] == '-' || yaml[first] == '[') return;
    const PlacedMessage placed = placeMessage(checked.error().text());
    const TextPosition at = placed.position.line == 1 && placed.position.column == 1
                                ? index.at(front.span.begin)
                                : TextPosition{placed.position.line, placed.position.column};
    out.push_back(finding(path, at, Severity::Error,
                          fmt::format("front matter is not YAML ({}): the reader shows it as "
                                      "written and uses none of it",
                                      placed.message),
                          kind::kFrontMatter));
}

// The anchors the reader's page has: its headings' and the ids raw HTML
// keeps through the reader's allow-list.
AnchorSet anchorsOf(const markdown::Page& page, const std::vector<markdown::HtmlTag>& tags) {
    AnchorSet anchors;
    for (const markdown::Heading& heading : page.headings) anchors.addHeading(heading.text);
    for (const markdown::HtmlTag& tag : tags) {
        if (!tag.id.empty() && markdown::readerKeepsAttribute(tag.element, "id"))
            anchors.addId(tag.id);
        if (!tag.name.empty() && markdown::readerKeepsAttribute(tag.element, "name"))
            anchors.addId(tag.name);
    }
    return anchors;
}

Result<PageContent> readPage(const util::PathInput& file, const std::string& path, bool hash) {
    VELTO_TRY(text, publish::readWholeFile(file));
    const markdown::Page page = markdown::scanPage(text);
    const std::vector<markdown::HtmlTag> tags = markdown::findHtmlTags(text, page);
    PageContent content{{}, anchorsOf(page, tags), {}, {}};
    // A page whose hash cannot be made only cannot be told for a move.
    if (hash)
        if (auto made = util::ComputeMD5String(text)) content.hash = std::move(*made);
    ForwardPositions index(text);
    if (page.frontMatter) checkFrontMatter(path, text, *page.frontMatter, index, content.findings);
    content.links.reserve(page.links.size());
    for (const markdown::Link& link : page.links) {
        if (link.form == markdown::LinkForm::Autolink) continue;
        content.links.push_back({link.image, link.target, index.at(link.span.begin)});
    }
    // Each element the reader removes once per page: the first place shows
    // the author where, and a page of a hundred <Tab>s gets one warning.
    std::set<std::string> named;
    ForwardPositions tagsAt(text);
    for (const markdown::HtmlTag& tag : tags) {
        if (markdown::readerElement(tag.element) || !named.insert(tag.element).second) continue;
        const bool withContent = markdown::readerDropsWithContent(tag.element);
        content.findings.push_back(
            finding(path, tagsAt.at(tag.span.begin), Severity::Warning,
                    fmt::format("the reader removes the HTML element <{}>{}", tag.element,
                                withContent ? " and everything inside it" : ", keeping its text"),
                    kind::kRawHtml));
    }
    return content;
}

// Why a publish refuses a name, or nothing.
std::optional<std::string> refusedName(const std::string& path) {
    if (!publish::isPublishablePageName(path)) return "is not UTF-8";
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    if (path.size() > kMaxStoredPath) return fmt::format("is longer than {} bytes", kMaxStoredPath);
    for (std::size_t i = 0; i < path.size();) {
        std::size_t end = std::min(path.find('/', i), path.size());
        if (end - i > kMaxStoredName)
            return fmt::format("has a part longer than {} bytes", kMaxStoredName);
        i = end + 1;
    }
    return std::nullopt;
}

class DocsChecker {
public:
    DocsChecker(const DocsSettings& settings, Report& report)
        : m_settings(settings),
          m_report(report),
          m_root(publish::cleanPath(settings.docsFolder)),
          m_rootFolder(project::rootText(settings.root)),
          m_extensions(publish::buildExtensionSet(settings.assetExtensions)) {
        for (const std::string& extension : settings.pageExtensions)
            m_pageExtensions.insert(extension);
        m_pageExtensions.insert(".md");
    }

    void run() {
        m_outside.emplace(m_settings.root);
        if (!m_settings.docsFolder.empty()) walk();
        addReadme();
        // Only a published page that is gone asks for the pages' hashes and
        // what their links lead to.
        for (const auto& [path, hash] : m_settings.published)
            if (!m_pageByPath.contains(path)) m_lookForMoves = true;
        readAll();
        m_allRead = true;
        for (auto& [page, link] : m_waiting) checkLink(*page, link);
        m_waiting.clear();
        suggestSiteRoot();
        if (m_lookForMoves) reportMoves();
    }

private:
    const DocsSettings& m_settings;
    Report& m_report;
    const std::string m_root;
    // The project's folder, which every path the check names is relative
    // to and every file it opens is joined to.
    const std::string m_rootFolder;
    const std::set<std::string> m_extensions;
    std::set<std::string> m_pageExtensions;
    std::optional<publish::OutsideLinks> m_outside;
    std::deque<Page> m_pages;
    std::unordered_map<std::string, Page*> m_pageByPath;
    // What the walk saw, and what the disk holds at a looked-up path.
    std::unordered_map<std::string, Entry> m_entries;
    // A folder's names as its listing gives them; empty when it has none.
    std::unordered_map<std::string, std::optional<std::vector<std::string>>> m_listings;
    // Links starting with "/": how many, and how many of the broken ones
    // the other site root would resolve.
    std::size_t m_siteRootLinks = 0;
    // Links to a heading of a page not read yet, checked once all are.
    std::vector<std::pair<Page*, PlacedLink>> m_waiting;
    bool m_allRead = false;
    std::size_t m_siteRootOtherWay = 0;
    bool m_lookForMoves = false;
    // With m_lookForMoves: each read page's hash, and every path a link
    // resolves to.
    publish::DriftRecord::Hashes m_hashes;
    std::set<std::string> m_linked;

    void add(const std::string& path, TextPosition at, Severity severity, std::string message,
             std::string_view kind) {
        m_report.findings.push_back(finding(path, at, severity, std::move(message), kind));
    }

    // Where a path the check names lies on disk.
    std::string diskText(const std::string& path) const {
        return util::IsAbsoluteOnHost(path) ? path : publish::joinPaths(m_rootFolder, path);
    }

    // A path the check names, opened on disk and named as the check names
    // it, in its findings as in the system's failures they quote.
    util::PathInput onDisk(const std::string& path) const {
        return util::PathInput(util::PathFromUtf8(diskText(path)), path);
    }

    bool insideDocs(const std::string& path) const {
        return m_root == "." || path.starts_with(m_root + "/");
    }

    // Whether a publish skips the walked entry as a link out of the project.
    bool leadsOutside(const publish::WalkEntry& entry) {
        if (!m_outside || !entry.isLink || entry.isFolder) return false;
        publish::WalkEntry there = entry;
        there.path = diskText(entry.path);
        return m_outside->skip(there);
    }

    // The first hidden element below the documentation folder, as a path.
    std::optional<std::string> hiddenPart(const std::string& path) const {
        std::size_t i = m_root == "." ? 0 : m_root.size() + 1;
        while (i < path.size()) {
            std::size_t end = path.find('/', i);
            if (end == std::string::npos) end = path.size();
            if (path[i] == '.') return path.substr(0, end);
            i = end + 1;
        }
        return std::nullopt;
    }

    void addPage(const std::string& path) {
        Page& page = m_pages.emplace_back();
        page.path = path;
        m_pageByPath.emplace(path, &page);
        m_entries[path] = Entry::Page;
        ++m_report.pages;
    }

    Status take(const publish::WalkEntry& entry) {
        if (entry.isFolder) {
            m_entries.emplace(entry.path, Entry::Folder);
            return {};
        }
        m_entries.emplace(entry.path, Entry::File);
        if (m_settings.exclude.matches(entry.path)) return {};
        const std::string_view extension = publish::extensionOf(entry.path);
        const bool page = m_pageExtensions.contains(std::string(extension));
        const bool asset = !page && m_extensions.contains(util::ToLowerAscii(extension));
        if (!page && !asset) return {};
        if (leadsOutside(entry)) {
            add(entry.path, {}, Severity::Warning,
                "links to a file outside the project folder, so a publish skips it",
                kind::kLinkedOutside);
            return {};
        }
        if (auto hidden = hiddenPart(entry.path))
            add(entry.path, {}, Severity::Warning,
                *hidden == entry.path
                    ? "hidden file: a publish uploads it all the same"
                    : fmt::format(
                          "inside the hidden folder '{}': a publish uploads it all the same",
                          *hidden),
                kind::kHiddenFile);
        if (entry.size == 0)
            add(entry.path, {}, Severity::Error,
                "empty file: a publish refuses to upload it, which fails the whole run",
                kind::kEmptyFile);
        if (auto why = refusedName(entry.path)) {
            // Pages have always been refused for a name that is not UTF-8,
            // and the check has always said so in these words.
            if (page && *why == "is not UTF-8")
                add(entry.path, {}, Severity::Error,
                    fmt::format(
                        "name is not UTF-8 ({}): a publish refuses it, which fails the whole run",
                        console::EscapeControls(entry.path)),
                    kind::kFileName);
            else
                add(entry.path, {}, Severity::Error,
                    fmt::format("name {} ({}): a publish refuses it, which fails the whole run",
                                *why, console::EscapeControls(entry.path)),
                    kind::kFileName);
        }
        if (page) addPage(entry.path);
        if (asset) {
            m_entries[entry.path] = Entry::Asset;
            ++m_report.assets;
        }
        return {};
    }

    void walk() {
        auto walked = publish::walkTree(
            onDisk(m_root), [this](const publish::WalkEntry& entry) { return take(entry); });
        if (!walked)
            add(m_root, {}, Severity::Error,
                fmt::format("cannot walk the documentation folder: {}", walked.error().text()),
                kind::kUnreadable);
    }

    void addReadme() {
        if (m_settings.readmePath.empty()) return;
        const std::string path =
            publish::toForwardSlashes(publish::cleanPath(m_settings.readmePath, true));
        if (m_pageByPath.contains(path)) return;
        auto info = util::StatIfPresent(onDisk(path));
        if (!info || !*info || !(*info)->isRegular()) return;
        if ((*info)->size == 0)
            add(path, {}, Severity::Error,
                "empty file: a publish refuses to upload it, which fails the whole run",
                kind::kEmptyFile);
        addPage(path);
    }

    // Pages are read and scanned on every core; what they hold is put in
    // place on this thread alone.
    void readAll() {
        struct Done {
            std::size_t index;
            Result<PageContent> content;
        };
        std::vector<std::size_t> indexes(m_pages.size());
        for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
        util::RunBounded(
            indexes, checkThreads(),
            [this](std::size_t i) {
                const std::string& path = m_pages[i].path;
                return Done{i, readPage(onDisk(path), path, m_lookForMoves)};
            },
            [this](Done done) {
                Page& page = m_pages[done.index];
                if (!done.content) {
                    add(page.path, {}, Severity::Error,
                        fmt::format("cannot read: {}", done.content.error().text()),
                        kind::kUnreadable);
                    return;
                }
                page.content = std::move(*done.content);
                if (!page.content.hash.empty())
                    m_hashes.emplace(page.path, std::move(page.content.hash));
                for (Finding& found : page.content.findings)
                    m_report.findings.push_back(std::move(found));
                page.content.findings.clear();
                page.read = true;
                // Checked as soon as it is read (only a link to a heading
                // of a page still unread waits), so what stays of a page is
                // its anchors: memory follows the pages in flight, not the
                // size of the documentation.
                checkLinks(page);
                page.content.links = {};
            });
    }

    // The names in a folder, by its listing: the one answer to "is this the
    // name" that does not depend on whether the system ignores letter case.
    const std::optional<std::vector<std::string>>& listing(const std::string& folder) {
        auto [cached, fresh] = m_listings.try_emplace(folder);
        if (fresh) {
            if (auto names = util::ListFolder(onDisk(folder))) {
                std::sort(names->begin(), names->end());
                cached->second = std::move(*names);
            }
        }
        return cached->second;
    }

    static std::pair<std::string, std::string> splitLast(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return {".", path};
        return {path.substr(0, slash), path.substr(slash + 1)};
    }

    // What the disk holds at `path`, every name compared exactly as its
    // folder lists it.
    Entry diskEntry(const std::string& path) {
        if (path == ".") return Entry::Folder;
        if (auto known = m_entries.find(path); known != m_entries.end()) return known->second;
        const auto [folder, name] = splitLast(path);
        Entry entry = Entry::Missing;
        if (diskEntry(folder) == Entry::Folder) {
            const auto& names = listing(folder);
            if (names && std::binary_search(names->begin(), names->end(), name)) {
                auto info = util::StatIfPresent(onDisk(path));
                if (info && *info) entry = (*info)->isFolder() ? Entry::Folder : Entry::File;
            }
        }
        m_entries.emplace(path, entry);
        return entry;
    }

    Entry lookup(const std::string& path) {
        const Entry entry = diskEntry(path);
        // A publish that uploads what pages link to sends any file inside
        // the documentation folder a page names.
        if (entry == Entry::File && m_settings.uploadLinkedFiles && insideDocs(path))
            return Entry::Asset;
        return entry;
    }

    // The path as the disk spells it when it differs from `path` in letter
    // case only; empty when there is none.
    std::string caseTwin(const std::string& path) {
        if (path == ".") return {};
        const auto [folder, name] = splitLast(path);
        std::string parent = folder;
        if (diskEntry(folder) != Entry::Folder) {
            parent = caseTwin(folder);
            if (parent.empty()) return {};
        }
        const auto& names = listing(parent);
        if (!names) return {};
        const std::string lower = util::ToLowerAscii(name);
        for (const std::string& candidate : *names)
            if (util::ToLowerAscii(candidate) == lower)
                return parent == "." ? candidate : parent + "/" + candidate;
        return {};
    }

    markdown::ProjectView view(markdown::SiteRoot siteRoot) {
        return {m_root, siteRoot, [this](const std::string& path) { return lookup(path); }};
    }

    // The destination as written, with what a reader most likely meant.
    std::string didYouMean(const std::string& destination, const std::string& resolved) {
        if (std::string twin = caseTwin(resolved); !twin.empty())
            return fmt::format("; did you mean '{}' (the name differs in letter case)?",
                               suggestedDestination(destination, resolved, twin));
        if (publish::extensionOf(resolved).empty() && lookup(resolved + ".md") == Entry::Page)
            return fmt::format("; did you mean '{}'?",
                               suggestedDestination(destination, resolved, resolved + ".md"));
        return {};
    }

    // `destination` rewritten to name `wanted` instead of `resolved`: the
    // same path in another letter case, or with an extension added.
    static std::string suggestedDestination(const std::string& destination,
                                            const std::string& resolved,
                                            const std::string& wanted) {
        const markdown::TargetParts parts = markdown::splitTarget(destination);
        std::string written(parts.path);
        if (wanted.size() == resolved.size()) {
            // The written path ends with the resolved one's last elements
            // ("../Guide.md" for "docs/Guide.md"): take their spelling.
            for (std::size_t i = 0; i < written.size() && i < wanted.size(); ++i) {
                char& c = written[written.size() - 1 - i];
                const char w = wanted[wanted.size() - 1 - i];
                if (util::ToLowerAscii(c) == util::ToLowerAscii(w)) c = w;
            }
        } else if (wanted.size() > resolved.size()) {
            written += wanted.substr(resolved.size());
        }
        return written + std::string(parts.query) + std::string(parts.fragment);
    }

    void checkFragment(const Page& page, TextPosition at, AnchorSet& anchors,
                       const std::string& fragment, const std::string& where) {
        if (anchors.contains(fragment)) return;
        std::string message = fmt::format("no heading {} has the anchor '#{}'", where, fragment);
        if (std::string guess = anchors.closest(fragment); !guess.empty())
            message += fmt::format("; did you mean '#{}'?", guess);
        add(page.path, at, Severity::Error, std::move(message), kind::kBrokenAnchor);
    }

    // The fragment as the check has always compared it: percent escapes
    // decoded, without its "#".
    static std::string fragmentOf(const Resolution& resolution) {
        if (resolution.fragment.size() <= 1) return {};
        return util::PercentDecode(std::string_view(resolution.fragment).substr(1));
    }

    std::string unpublishedHint(const std::string& resolved) const {
        const std::string extension = util::ToLowerAscii(publish::extensionOf(resolved));
        if (std::ranges::find(kMarkdownLike, extension) != kMarkdownLike.end())
            return fmt::format("; config.pageExtensions: ['{}'] would publish it as a page",
                               extension);
        if (!insideDocs(resolved))
            return fmt::format(
                ", and it lies outside the documentation folder '{}', where nothing is uploaded",
                m_root);
        return "; config.uploadLinkedFiles: true would upload it";
    }

    void checkImage(const Page& page, TextPosition at, const std::string& shown,
                    const Resolution& resolution) {
        const std::string& resolved = resolution.path;
        switch (resolution.kind) {
            case Resolution::Asset:
                return;
            case Resolution::Folder:
            case Resolution::FolderIndex:
                return add(page.path, at, Severity::Error,
                           fmt::format("image '{}' is a folder", shown), kind::kBrokenImage);
            case Resolution::Page:
                return add(page.path, at, Severity::Error,
                           fmt::format("image '{}' is a page, not an image", shown),
                           kind::kBrokenImage);
            default:
                break;
        }
        if (!insideDocs(resolved))
            return add(page.path, at, Severity::Error,
                       fmt::format("image '{}' lies outside the documentation folder '{}', so a "
                                   "publish would not upload it",
                                   shown, m_root),
                       kind::kUnpublishedFile);
        const std::string extension = util::ToLowerAscii(publish::extensionOf(resolved));
        add(page.path, at, Severity::Error,
            fmt::format("image '{}' has the extension '{}', which is not among the "
                        "asset extensions ({}), so a publish would not upload it",
                        shown, extension, joinedList(m_extensions)),
            kind::kUnpublishedFile);
    }

    // A broken link starting with "/": counted for the site root suggestion.
    bool brokenFromSiteRoot(const Page& page, const std::string& destination) {
        if (!destination.starts_with('/') || destination.starts_with("//")) return false;
        const markdown::SiteRoot other = m_settings.siteRoot == markdown::SiteRoot::Project
                                             ? markdown::SiteRoot::Documentation
                                             : markdown::SiteRoot::Project;
        const Resolution there = markdown::resolveTarget(page.path, destination, view(other));
        if (there.kind != Resolution::Missing && there.kind != Resolution::Outside)
            ++m_siteRootOtherWay;
        return true;
    }

    void checkLink(Page& page, const PlacedLink& link) {
        const TextPosition at = link.at;
        const std::string& destination = link.target;
        const bool siteRoot = destination.starts_with('/') && !destination.starts_with("//");
        // A link the settings keep from being reported still links.
        const bool unreported = (siteRoot && m_settings.ignoreSiteRoot) ||
                                (!m_settings.ignore.empty() && ignored(page, destination));
        if (unreported && !m_lookForMoves) return;
        const Resolution resolution =
            markdown::resolveTarget(page.path, destination, view(m_settings.siteRoot));
        if (m_lookForMoves && resolution.kind != Resolution::External)
            m_linked.insert(resolution.path);
        if (unreported) return;
        if (siteRoot) ++m_siteRootLinks;
        const char* what = link.image ? "image" : "link target";
        switch (resolution.kind) {
            case Resolution::External:
                return;
            case Resolution::SamePage:
                if (std::string fragment = fragmentOf(resolution); !fragment.empty())
                    checkFragment(page, at, page.content.anchors, fragment, "on this page");
                return;
            case Resolution::Outside:
                return add(
                    page.path, at, Severity::Error,
                    fmt::format("{} '{}' leads outside the project folder", what, destination),
                    kind::kOutsideLink);
            case Resolution::Missing: {
                if (siteRoot) brokenFromSiteRoot(page, destination);
                std::string message = fmt::format("{} '{}' does not exist", what, destination);
                const std::string hint = didYouMean(destination, resolution.path);
                std::string_view kind = link.image ? kind::kBrokenImage : kind::kBrokenLink;
                if (hint.find("letter case") != std::string::npos)
                    kind = kind::kCaseMismatch;
                else if (siteRoot)
                    kind = kind::kSiteRoot;
                if (siteRoot && hint.empty())
                    message += m_settings.siteRoot == markdown::SiteRoot::Project
                                   ? " (a leading '/' starts from the project folder)"
                                   : " (a leading '/' starts from the documentation folder)";
                return add(page.path, at, Severity::Error, message + hint, kind);
            }
            default:
                break;
        }
        if (link.image) return checkImage(page, at, destination, resolution);
        switch (resolution.kind) {
            case Resolution::Folder:
                return add(page.path, at, Severity::Error,
                           fmt::format("link target '{}' is a folder without index.md or "
                                       "README.md, so the reader has no page for it",
                                       destination),
                           kind::kFolderLink);
            case Resolution::Unpublished:
                return add(
                    page.path, at, Severity::Error,
                    fmt::format("link target '{}' is a file a publish does not upload "
                                "('{}'){}",
                                destination, resolution.path, unpublishedHint(resolution.path)),
                    kind::kUnpublishedFile);
            case Resolution::Page:
            case Resolution::FolderIndex: {
                const std::string fragment = fragmentOf(resolution);
                if (fragment.empty()) return;
                auto target = m_pageByPath.find(resolution.path);
                if (target == m_pageByPath.end()) return;
                if (!target->second->read) {
                    if (!m_allRead) m_waiting.emplace_back(&page, link);
                    return;
                }
                checkFragment(page, at, target->second->content.anchors, fragment,
                              fmt::format("in {}", resolution.path));
                return;
            }
            default:
                return;
        }
    }

    // check.ignore names a target as written ("/dotnet/api/**") or as the
    // project path it resolves to ("docs/generated/**").
    bool ignored(const Page& page, const std::string& destination) const {
        const std::string_view path = markdown::splitTarget(destination).path;
        if (path.empty() || util::HasUrlScheme(destination)) return false;
        if (m_settings.ignore.matches(path)) return true;
        return m_settings.ignore.matches(
            markdown::resolvedPath(page.path, path, {m_root, m_settings.siteRoot, {}}));
    }

    void checkLinks(Page& page) {
        for (const PlacedLink& link : page.content.links) checkLink(page, link);
    }

    void reportMoves() {
        // A page still here but unreadable has no hash, and is no move.
        publish::DriftRecord::Hashes gone;
        for (const auto& [path, hash] : m_settings.published)
            if (!m_pageByPath.contains(path)) gone.emplace(path, hash);
        for (const MovedPage& moved : findMovedPages(gone, m_hashes, m_linked))
            add(moved.from, {}, Severity::Warning, movedPageMessage(moved), kind::kMovedPage);
    }

    // Most links starting with "/" broken one way and working the other:
    // the tree was written for the other site root.
    void suggestSiteRoot() {
        if (m_siteRootOtherWay == 0 || m_siteRootOtherWay * 2 <= m_siteRootLinks) return;
        const bool toDocs = m_settings.siteRoot == markdown::SiteRoot::Project;
        add("velto.yaml", {}, Severity::Warning,
            fmt::format("{} of {} targets starting with '/' resolve only from the {} folder; "
                        "config.siteRoot: {} reads them so",
                        m_siteRootOtherWay, m_siteRootLinks, toDocs ? "documentation" : "project",
                        toDocs ? "documentation" : "project"),
            kind::kSiteRoot);
    }
};

}  // namespace

void checkDocs(const DocsSettings& settings, Report& report) {
    DocsChecker(settings, report).run();
}

}  // namespace velto::check
