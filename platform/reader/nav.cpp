/*
 * Builds a service's navigation from its page rows and writes it out as the sidebar's HTML. A
 * Builder turns the rows into pages, then places them in a tree: the README, the entries of a
 * summary, and then by folder the listed pages still unplaced. The reading order is that tree
 * walked depth first. Nodes refer to pages by index, so the page list must not be reordered once
 * the tree exists. SidebarWriter shortens the tree around the current page when the service is
 * large.
 */
#include "platform/reader/nav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/reader/html.hpp"
#include "platform/store/paths.hpp"

namespace velto::platform::reader {
namespace {

constexpr std::string_view kSummaryName = "SUMMARY.md";

// "docs/a.md" gives "docs" and "a.md". There is at least one element, even for an empty path,
// which folderElements relies on when it drops the file name. The elements are views into the
// caller's text.
std::vector<std::string_view> elementsOf(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

std::vector<std::string_view> folderElements(std::string_view path) {
    auto elements = elementsOf(path);
    elements.pop_back();
    return elements;
}

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A folder's introduction leads its pages.
bool isIndex(std::string_view name) {
    return name == "index.md" || name == "README.md";
}

// The folder the given paths share, as elements.
template <class Paths>
std::vector<std::string_view> commonFolder(const Paths& paths) {
    // Whole elements are compared, so "docs/a.md" and "docs2/b.md" share nothing, while
    // "docs/a/x.md" and "docs/b/y.md" share "docs". The first path sets the folder and each later
    // one can only shorten it.
    std::vector<std::string_view> common;
    bool first = true;
    for (std::string_view path : paths) {
        auto folder = folderElements(path);
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        std::size_t same = 0;
        while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
        common.resize(same);
    }
    return common;
}

// Titles compare without regard to ASCII case, then byte by byte.
bool titleBefore(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The first pair of characters that differ beyond case decides; if one title runs out first,
    // the shorter leads. "API" and "api" show no such difference and fall to the plain comparison,
    // so two different titles never tie.
    const auto [ia, ib] = std::ranges::mismatch(a, b, {}, lower, lower);
    if (ia != a.end() && ib != b.end()) return lower(*ia) < lower(*ib);
    if (ia != a.end() || ib != b.end()) return ib != b.end();
    return a < b;
}

// One Builder makes one navigation: build() moves the result out, so call it once. m_nav.pages and
// m_numbers share their indexes and are complete after the constructor. build() adds no pages,
// which keeps valid the path views it takes while sorting into folders.
class Builder {
public:
    Builder(const std::vector<PageRow>& rows, std::string_view readmePath,
            const FactsLookup& facts) {
        for (const auto& row : rows) {
            if (m_index.contains(row.filePath)) continue;  // the first record of a path counts
            const PageFacts* f = facts ? facts(row.filePath) : nullptr;
            NavPage page;
            page.path = row.filePath;
            page.readme = row.filePath == readmePath;
            page.title = f && f->title ? *f->title : row.title.empty() ? row.filePath : row.title;
            page.listed = page.readme || !f || f->listed;
            std::optional<double> number = f ? f->position : std::nullopt;
            // An order of 0 in the row means no number, while a position of 0 from the facts
            // counts as one.
            if (!number && !page.readme && row.order != 0) number = static_cast<double>(row.order);
            m_index.emplace(page.path, m_nav.pages.size());
            m_numbers.push_back(number);
            m_nav.pages.push_back(std::move(page));
        }
    }

    Navigation build(const std::vector<SummaryEntry>& summary, std::string_view summaryPath) {
        std::vector<bool> placed(m_nav.pages.size(), false);
        for (std::size_t i = 0; i < m_nav.pages.size(); ++i) {
            const NavPage& page = m_nav.pages[i];
            if (!page.readme) continue;
            m_nav.entries.push_back({page.title, i, {}, false});
            placed[i] = true;
            break;
        }
        if (!summary.empty()) {
            if (auto at = m_index.find(std::string(summaryPath)); at != m_index.end()) {
                m_nav.pages[at->second].listed = false;  // it is the navigation itself
                placed[at->second] = true;
            }
            fromSummary(summary, m_nav.entries, placed, 0);
        }
        // Listed pages the summary leaves out still get an entry after it. Unlisted ones stay in
        // `pages`, where find() reaches them, but appear in neither the tree nor the reading
        // order.
        std::vector<std::size_t> rest;
        for (std::size_t i = 0; i < m_nav.pages.size(); ++i)
            if (!placed[i] && m_nav.pages[i].listed) rest.push_back(i);
        byFolder(rest);
        for (const auto& node : m_nav.entries) collectReading(node);
        return std::move(m_nav);
    }

private:
    struct Folder {
        std::vector<std::size_t> pages;
        std::map<std::string_view, Folder> folders;
    };

    // Children are handled before their entry is judged, because a node is a section only if a
    // child survives. An entry whose page is unknown, unlisted or already placed gets no page and
    // is dropped unless it has children. An entry for the README is such a case, since build()
    // places that page before the summary.
    void fromSummary(const std::vector<SummaryEntry>& in, std::vector<NavNode>& out,
                     std::vector<bool>& placed, std::size_t depth) {
        for (const auto& entry : in) {
            NavNode node;
            node.title = entry.title;
            if (auto at = m_index.find(entry.path); at != m_index.end()) {
                NavPage& page = m_nav.pages[at->second];
                if (page.listed && !placed[at->second]) {
                    node.page = at->second;
                    placed[at->second] = true;
                    if (!entry.title.empty()) page.title = entry.title;
                }
            }
            fromSummary(entry.children, node.children, placed, depth + 1);
            node.section = !node.children.empty();
            if (node.page == kNoPage && !node.section) continue;
            if (node.title.empty()) node.title = m_nav.pages[node.page].title;
            out.push_back(std::move(node));
        }
    }

    void byFolder(const std::vector<std::size_t>& pages) {
        if (pages.empty()) return;
        std::vector<std::string_view> paths;
        for (std::size_t i : pages) paths.push_back(m_nav.pages[i].path);
        // The shared folder gets no section of its own: for "docs/a.md" and "docs/guide/b.md"
        // `top` is 1, so "a.md" lands in the root and "b.md" in the section "guide". Only the
        // pages left over count here, so this folder can be deeper than the one the whole service
        // shares.
        const std::size_t top = commonFolder(paths).size();
        Folder root;
        for (std::size_t i : pages) {
            const auto folder = folderElements(m_nav.pages[i].path);
            Folder* at = &root;
            for (std::size_t k = top; k < folder.size(); ++k) at = &at->folders[folder[k]];
            at->pages.push_back(i);
        }
        arrange(root, m_nav.entries);
    }

    // The number of a folder's section: its index page's.
    std::optional<double> folderNumber(const Folder& folder) const {
        // The first index page found settles it, even when it has no number and another index page
        // has one.
        for (std::size_t i : folder.pages)
            if (isIndex(fileName(m_nav.pages[i].path))) return m_numbers[i];
        return std::nullopt;
    }

    // Pages and subfolders become items of one list and are sorted together before each subfolder
    // is arranged into its own node. A subfolder's index page stays a page inside the section and
    // lends it only its number; the section node itself has no page.
    void arrange(const Folder& folder, std::vector<NavNode>& out) {
        struct Item {
            int rank;  // index page, numbered, other page, other section
            double number;
            std::string title;
            std::string_view tie;
            NavNode node;
            const Folder* folder;
        };
        std::vector<Item> items;
        for (std::size_t i : folder.pages) {
            const NavPage& page = m_nav.pages[i];
            const auto number = m_numbers[i];
            const int rank = isIndex(fileName(page.path)) ? 0 : number ? 1 : 2;
            items.push_back({rank,
                             number.value_or(0),
                             page.title,
                             page.path,
                             {page.title, i, {}, false},
                             nullptr});
        }
        for (const auto& [name, sub] : folder.folders) {
            const auto number = folderNumber(sub);
            std::string title = SectionTitle(name);
            items.push_back({number ? 1 : 3,
                             number.value_or(0),
                             title,
                             name,
                             {title, kNoPage, {}, true},
                             &sub});
        }
        // A section that front matter orders puts the rest by title; one
        // without a number anywhere keeps the order of its file names.
        const bool numbered = std::ranges::any_of(items, [](const Item& i) { return i.rank == 1; });
        // With a page "zeta" numbered 1, a section whose index page has 2, and two plain pages "b"
        // and "A", the order is "zeta", the section, "A", "b". An index page of this folder would
        // go before them all, and sections without a number come last.
        std::ranges::stable_sort(items, [numbered](const Item& a, const Item& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            if (a.number != b.number) return a.number < b.number;
            if (numbered && a.title != b.title) return titleBefore(a.title, b.title);
            return a.tie < b.tie;
        });
        for (auto& item : items) {
            if (item.folder) arrange(*item.folder, item.node.children);
            out.push_back(std::move(item.node));
        }
    }

    void collectReading(const NavNode& node) {
        if (node.page != kNoPage) m_nav.reading.push_back(node.page);
        for (const auto& child : node.children) collectReading(child);
    }

    Navigation m_nav;
    std::unordered_map<std::string, std::size_t> m_index;  // path -> page
    std::vector<std::optional<double>> m_numbers;          // by page
};

// The address and title are escaped but `cls` is written as it is, so pass it only plain class
// names.
std::string link(std::string_view href, std::string_view title, bool current,
                 std::string_view cls = {}) {
    return fmt::format("<a{} href=\"{}\"{}>{}</a>",
                       cls.empty() ? std::string() : fmt::format(" class=\"{}\"", cls),
                       EscapeHtml(href), current ? " aria-current=\"page\"" : "",
                       EscapeHtml(title));
}

// Writes the tree as nested list items. It holds a reference and views, so the navigation, base
// and current path must outlive it. The number of pages in reading order, not of top-level
// entries, decides whether the sidebar is written in full.
class SidebarWriter {
public:
    SidebarWriter(const Navigation& nav, std::string_view base, std::string_view current)
        : m_nav(nav),
          m_base(base),
          m_current(current),
          m_full(nav.reading.size() <= kFullSidebarPages) {}

    void list(const std::vector<NavNode>& nodes, std::string& out) const {
        // A large service lists, at every level, only the entries near the
        // one that holds the current page: the sidebar grows with the depth
        // of the page, not with the size of its section. Each run left out
        // is one entry leading to its first page.
        std::size_t from = 0;
        std::size_t to = nodes.size();
        if (!m_full && nodes.size() > 2 * kSectionWindow + 1) {
            std::size_t at = 0;
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (holdsCurrent(nodes[i])) {
                    at = i;
                    break;
                }
            // Centre the window on `at`, then push it back inside the list so that it keeps its
            // width. Were kSectionWindow 2, ten entries and `at` 9 would give `from` 7 and `to`
            // 10, and then `from` 5. The subtraction cannot go below zero, because the list is
            // longer than the window.
            from = at > kSectionWindow ? at - kSectionWindow : 0;
            to = std::min(nodes.size(), from + 2 * kSectionWindow + 1);
            from = to - (2 * kSectionWindow + 1);
        }
        if (from > 0) more(nodes, 0, from, out);
        for (std::size_t i = from; i < to; ++i) {
            const NavNode& node = nodes[i];
            if (!node.section) {
                out += "<li>" + pageLink(node.page, node.title) + "</li>\n";
                continue;
            }
            const bool open = holdsCurrent(node);
            if (!open && !m_full) {
                // Only the name, leading to the page where the section opens.
                const std::size_t first = firstPage(node);
                out += "<li><details><summary>";
                out +=
                    first == kNoPage
                        ? fmt::format("<span class=\"section\">{}</span>", EscapeHtml(node.title))
                        : link(PageHref(m_base, m_nav.pages[first]), node.title, false, "section");
                out += "</summary></details></li>\n";
                continue;
            }
            out += open ? "<li><details open><summary>" : "<li><details><summary>";
            out += node.page == kNoPage
                       ? fmt::format("<span class=\"section\">{}</span>", EscapeHtml(node.title))
                       : pageLink(node.page, node.title);
            out += "</summary><ul>\n";
            list(node.children, out);
            out += "</ul></details></li>\n";
        }
        if (to < nodes.size()) more(nodes, to, nodes.size(), out);
    }

private:
    // The entries from `begin` to `end`, left out, as one entry.
    void more(const std::vector<NavNode>& nodes, std::size_t begin, std::size_t end,
              std::string& out) const {
        std::size_t first = kNoPage;
        for (std::size_t i = begin; i < end && first == kNoPage; ++i) first = firstPage(nodes[i]);
        const std::string text = fmt::format("\u2026 {} more", end - begin);
        out += "<li>";
        out += first == kNoPage ? fmt::format("<span class=\"more\">{}</span>", EscapeHtml(text))
                                : link(PageHref(m_base, m_nav.pages[first]), text, false, "more");
        out += "</li>\n";
    }

    std::string pageLink(std::size_t page, std::string_view title) const {
        const NavPage& p = m_nav.pages[page];
        return link(PageHref(m_base, p), title, p.path == m_current);
    }

    bool holdsCurrent(const NavNode& node) const {
        if (node.page != kNoPage && m_nav.pages[node.page].path == m_current) return true;
        return std::ranges::any_of(node.children,
                                   [this](const NavNode& child) { return holdsCurrent(child); });
    }

    // A section without its own page leads to the first page below it, depth first, the same one
    // the reading order meets first.
    static std::size_t firstPage(const NavNode& node) {
        if (node.page != kNoPage) return node.page;
        for (const auto& child : node.children)
            if (auto page = firstPage(child); page != kNoPage) return page;
        return kNoPage;
    }

    const Navigation& m_nav;
    std::string_view m_base;
    std::string_view m_current;
    bool m_full;
};

}  // namespace

// The pointer leads into `pages` and lasts as long as that vector is left alone; it is null when
// no page has the path.
const NavPage* Navigation::find(std::string_view path) const {
    auto at = std::ranges::find(pages, path, &NavPage::path);
    return at == pages.end() ? nullptr : &*at;
}

const NavPage* Navigation::readme() const {
    auto at = std::ranges::find_if(pages, &NavPage::readme);
    return at == pages.end() ? nullptr : &*at;
}

// The README is left out because at the top it would make the shared folder empty: with
// "README.md", "docs/a.md" and "docs/SUMMARY.md" the answer is "docs/SUMMARY.md". A summary deeper
// than the folder the other pages share is not found, and the result is empty.
std::string SummaryPathOf(const std::vector<PageRow>& rows, std::string_view readmePath) {
    std::vector<std::string_view> paths;
    for (const auto& row : rows)
        if (row.filePath != readmePath) paths.push_back(row.filePath);
    if (paths.empty()) return {};
    std::string path;
    for (std::string_view element : commonFolder(paths)) {
        path += element;
        path += '/';
    }
    path += kSummaryName;
    return std::ranges::find(paths, path) == paths.end() ? std::string() : path;
}

Navigation BuildNavigation(const std::vector<PageRow>& rows, std::string_view readmePath,
                           const FactsLookup& facts, const std::vector<SummaryEntry>& summary,
                           std::string_view summaryPath) {
    return Builder(rows, readmePath, facts).build(summary, summaryPath);
}

// "getting-started__guide" becomes "Getting Started Guide": runs of separators shrink to one
// blank, and those at either end vanish. A name of separators alone, such as "--", comes back as
// it is.
std::string SectionTitle(std::string_view folder) {
    std::string out;
    bool wordStart = true;
    for (char c : folder) {
        if (c == '-' || c == '_' || c == ' ') {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
            wordStart = true;
            continue;
        }
        out.push_back(wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        wordStart = false;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? std::string(folder) : out;
}

std::string PageHref(std::string_view readerBase, const NavPage& page) {
    if (page.readme) return std::string(readerBase);
    return std::string(readerBase) + EscapeUrlPath(page.path);
}

// `current` is either a page's path or the extra entry's address: tree entries compare it with
// their path, the extra entry with its address, and a value that matches neither marks nothing.
std::string SidebarHtml(const Navigation& nav, std::string_view readerBase,
                        std::string_view current, const ExtraEntry& extra) {
    std::string out = "<ul>\n";
    SidebarWriter(nav, readerBase, current).list(nav.entries, out);
    if (!extra.href.empty())
        out += "<li>" + link(extra.href, extra.title, extra.href == current) + "</li>\n";
    return out + "</ul>\n";
}

}  // namespace velto::platform::reader
