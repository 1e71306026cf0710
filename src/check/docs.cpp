#include "check/docs.hpp"

#include <fmt/format.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>

#include "check/line_index.hpp"
#include "check/link_target.hpp"
#include "check/markdown.hpp"
#include "console/escape.hpp"
#include "markdown/anchors.hpp"
#include "project/project.hpp"
#include "publish/assets.hpp"
#include "publish/lexical_path.hpp"
#include "publish/links.hpp"
#include "publish/pages.hpp"
#include "publish/project_files.hpp"
#include "publish/read_file.hpp"
#include "publish/walk.hpp"
#include "util/bounded_pool.hpp"
#include "util/cores.hpp"
#include "util/file_system.hpp"
#include "util/path.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace velto::check {
namespace {

namespace fs = std::filesystem;
using markdown::AnchorSet;

// A link with its place in the page.
struct PlacedLink {
    MarkdownLink link;
    TextPosition at;
};

// What the check keeps of a page once it is read: its text is let go at
// once, so memory does not grow with the size of the documentation.
struct Page {
    std::string path;  // relative to the project, forward slashes
    std::vector<PlacedLink> links;
    AnchorSet anchors;
    bool read = false;
};

AnchorSet anchorsFrom(MarkdownOutline& outline) {
    AnchorSet anchors;
    for (const MarkdownHeading& heading : outline.headings) anchors.addHeading(heading.text);
    for (std::string& id : outline.htmlIds) anchors.addId(std::move(id));
    return anchors;
}

// What reading one page gives: its placed links and its anchors.
struct PageContent {
    std::vector<PlacedLink> links;
    AnchorSet anchors;
};

Result<PageContent> readPage(const util::PathInput& path) {
    VELTO_TRY(text, publish::readWholeFile(path));
    MarkdownOutline outline = scanMarkdown(text);
    PageContent content{{}, anchorsFrom(outline)};
    LineIndex index(text);
    content.links.reserve(outline.links.size());
    for (MarkdownLink& link : outline.links) {
        const TextPosition at = index.at(link.offset);
        content.links.push_back({std::move(link), at});
    }
    return content;
}

// What a link's target is on disk.
enum class Kind { Missing, File, Folder };

std::string joinedList(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

class DocsChecker {
public:
    DocsChecker(const DocsSettings& settings, Report& report)
        : m_settings(settings),
          m_report(report),
          m_root(publish::cleanPath(settings.docsFolder)),
          m_rootFolder(project::rootText(settings.root)),
          m_extensions(publish::buildExtensionSet(settings.assetExtensions)) {}

    void run() {
        m_outside.emplace(m_settings.root);
        if (!m_settings.docsFolder.empty()) walk();
        addReadme();
        readAll();
        for (Page& page : m_pages)
            if (page.read) checkLinks(page);
    }

private:
    const DocsSettings& m_settings;
    Report& m_report;
    const std::string m_root;
    // The project's folder, which every path the check names is relative
    // to and every file it opens is joined to.
    const std::string m_rootFolder;
    const std::set<std::string> m_extensions;
    std::optional<publish::OutsideLinks> m_outside;
    std::deque<Page> m_pages;
    std::unordered_map<std::string, Page*> m_pageByPath;
    std::unordered_map<std::string, Kind> m_kinds;  // walked entries and looked-up targets
    std::unordered_map<std::string, std::optional<AnchorSet>> m_otherAnchors;

    void add(const std::string& path, TextPosition at, Severity severity, std::string message) {
        m_report.findings.push_back({path, at.line, at.column, severity, std::move(message)});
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
        ++m_report.pages;
    }

    Status take(const publish::WalkEntry& entry) {
        m_kinds.emplace(entry.path, entry.isFolder ? Kind::Folder : Kind::File);
        if (entry.isFolder) return {};
        const std::string_view extension = publish::extensionOf(entry.path);
        const bool page = extension == ".md";
        const bool asset = m_extensions.contains(util::ToLowerAscii(extension));
        if (!page && !asset) return {};
        if (leadsOutside(entry)) {
            add(entry.path, {}, Severity::Warning,
                "links to a file outside the project folder, so a publish skips it");
            return {};
        }
        if (auto hidden = hiddenPart(entry.path))
            add(entry.path, {}, Severity::Warning,
                *hidden == entry.path
                    ? "hidden file: a publish uploads it all the same"
                    : fmt::format(
                          "inside the hidden folder '{}': a publish uploads it all the same",
                          *hidden));
        if (entry.size == 0)
            add(entry.path, {}, Severity::Error,
                "empty file: a publish refuses to upload it, which fails the whole run");
        if (page && !publish::isPublishablePageName(entry.path))
            add(entry.path, {}, Severity::Error,
                fmt::format(
                    "name is not UTF-8 ({}): a publish refuses it, which fails the whole run",
                    console::EscapeControls(entry.path)));
        if (page) addPage(entry.path);
        if (asset) ++m_report.assets;
        return {};
    }

    void walk() {
        auto walked = publish::walkTree(
            onDisk(m_root), [this](const publish::WalkEntry& entry) { return take(entry); });
        if (!walked)
            add(m_root, {}, Severity::Error,
                fmt::format("cannot walk the documentation folder: {}", walked.error().text()));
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
                "empty file: a publish refuses to upload it, which fails the whole run");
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
        const std::size_t threads = util::WorkerCount();
        util::RunBounded(
            indexes, threads,
            [this](std::size_t i) {
                return Done{i, readPage(onDisk(m_pages[i].path))};
            },
            [this](Done done) {
                Page& page = m_pages[done.index];
                if (!done.content) {
                    add(page.path, {}, Severity::Error,
                        fmt::format("cannot read: {}", done.content.error().text()));
                    return;
                }
                page.links = std::move(done.content->links);
                page.anchors = std::move(done.content->anchors);
                page.read = true;
            });
    }

    Kind kindOf(const std::string& path) {
        if (auto known = m_kinds.find(path); known != m_kinds.end()) return known->second;
        auto info = util::StatIfPresent(onDisk(path));
        Kind kind = Kind::Missing;
        if (info && *info) kind = (*info)->isFolder() ? Kind::Folder : Kind::File;
        m_kinds.emplace(path, kind);
        return kind;
    }

    AnchorSet* anchorsOf(const std::string& path) {
        if (auto page = m_pageByPath.find(path); page != m_pageByPath.end())
            return page->second->read ? &page->second->anchors : nullptr;
        auto [cached, fresh] = m_otherAnchors.try_emplace(path);
        if (fresh) {
            if (auto text = publish::readWholeFile(onDisk(path))) {
                MarkdownOutline outline = scanMarkdown(*text);
                cached->second = anchorsFrom(outline);
            }
        }
        return cached->second ? &*cached->second : nullptr;
    }

    void checkFragment(const Page& page, TextPosition at, AnchorSet& anchors,
                       const std::string& fragment, const std::string& where) {
        if (anchors.contains(fragment)) return;
        std::string message = fmt::format("no heading {} has the anchor '#{}'", where, fragment);
        if (std::string guess = anchors.closest(fragment); !guess.empty())
            message += fmt::format("; did you mean '#{}'?", guess);
        add(page.path, at, Severity::Error, std::move(message));
    }

    void checkImage(const Page& page, TextPosition at, const MarkdownLink& link,
                    const std::string& resolved, Kind kind) {
        const std::string& shown = link.destination;
        if (kind == Kind::Folder)
            return add(page.path, at, Severity::Error,
                       fmt::format("image '{}' is a folder", shown));
        const std::string extension = util::ToLowerAscii(publish::extensionOf(resolved));
        if (!m_extensions.contains(extension))
            return add(page.path, at, Severity::Error,
                       fmt::format("image '{}' has the extension '{}', which is not among the "
                                   "asset extensions ({}), so a publish would not upload it",
                                   shown, extension, joinedList(m_extensions)));
        const bool inside = m_root == "." || resolved.starts_with(m_root + "/");
        if (!inside)
            add(page.path, at, Severity::Error,
                fmt::format("image '{}' lies outside the documentation folder '{}', so a publish "
                            "would not upload it",
                            shown, m_root));
    }

    void checkLink(Page& page, TextPosition at, const MarkdownLink& link) {
        const LinkTarget target = parseLinkTarget(link.destination);
        if (target.kind == LinkTarget::External) return;
        if (target.kind == LinkTarget::SamePage) {
            if (!target.fragment.empty())
                checkFragment(page, at, page.anchors, target.fragment, "on this page");
            return;
        }
        const std::string resolved = publish::resolveLinkTarget(page.path, target.path);
        const char* what = link.image ? "image" : "link target";
        if (resolved == ".." || resolved.starts_with("../") || resolved.starts_with("/"))
            return add(
                page.path, at, Severity::Error,
                fmt::format("{} '{}' leads outside the project folder", what, link.destination));
        const Kind kind = kindOf(resolved);
        if (kind == Kind::Missing)
            return add(page.path, at, Severity::Error,
                       fmt::format("{} '{}' does not exist", what, link.destination));
        if (link.image) return checkImage(page, at, link, resolved, kind);
        if (target.fragment.empty() || kind != Kind::File ||
            util::ToLowerAscii(publish::extensionOf(resolved)) != ".md")
            return;
        if (AnchorSet* anchors = anchorsOf(resolved))
            checkFragment(page, at, *anchors, target.fragment, fmt::format("in {}", resolved));
    }

    void checkLinks(Page& page) {
        for (const PlacedLink& placed : page.links) checkLink(page, placed.at, placed.link);
    }
};

}  // namespace

void checkDocs(const DocsSettings& settings, Report& report) {
    DocsChecker(settings, report).run();
}

}  // namespace velto::check
