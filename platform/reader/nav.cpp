#include "platform/reader/nav.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "platform/reader/html.hpp"
#include "platform/store/paths.hpp"

namespace velto::platform::reader {
namespace {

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

// A folder's introduction leads its pages.
int fileRank(std::string_view name) {
    return name == "index.md" || name == "README.md" ? 0 : 1;
}

// Folder by folder: at the first place the two differ, a page of the folder
// comes before a sub-folder, and names compare byte by byte.
bool pathBefore(std::string_view a, std::string_view b) {
    const auto ea = elementsOf(a);
    const auto eb = elementsOf(b);
    for (std::size_t i = 0; i < ea.size() && i < eb.size(); ++i) {
        const bool aFile = i + 1 == ea.size();
        const bool bFile = i + 1 == eb.size();
        if (aFile != bFile) return aFile;
        if (ea[i] == eb[i]) continue;
        if (aFile && fileRank(ea[i]) != fileRank(eb[i])) return fileRank(ea[i]) < fileRank(eb[i]);
        return ea[i] < eb[i];
    }
    return ea.size() < eb.size();
}

std::vector<std::string_view> folderElements(std::string_view path) {
    auto elements = elementsOf(path);
    elements.pop_back();
    return elements;
}

std::string link(std::string_view href, std::string_view title, bool current) {
    return fmt::format("<a href=\"{}\"{}>{}</a>", EscapeHtml(href),
                       current ? " aria-current=\"page\"" : "", EscapeHtml(title));
}

}  // namespace

std::vector<NavPage> ReadingOrder(const std::vector<PageRow>& pages, std::string_view readmePath) {
    struct Entry {
        NavPage page;
        std::int64_t order;
    };
    std::vector<Entry> entries;
    std::unordered_set<std::string_view> seen;
    for (const auto& row : pages) {
        if (!seen.insert(row.filePath).second) continue;  // the first record of a path counts
        entries.push_back({{row.filePath, row.title.empty() ? row.filePath : row.title,
                            row.filePath == readmePath},
                           row.order});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.page.readme != b.page.readme) return a.page.readme;
        if (a.order != b.order) return a.order < b.order;
        return pathBefore(a.page.path, b.page.path);
    });
    std::vector<NavPage> out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.page));
    return out;
}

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

std::string SidebarHtml(const std::vector<NavPage>& order, std::string_view readerBase,
                        std::string_view current, const ExtraEntry& extra) {
    // The folder every page but the README shares is the sidebar's top level.
    std::vector<std::string_view> common;
    bool first = true;
    for (const auto& page : order) {
        if (page.readme) continue;
        auto folder = folderElements(page.path);
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        std::size_t same = 0;
        while (same < common.size() && same < folder.size() && common[same] == folder[same]) ++same;
        common.resize(same);
    }

    std::string out = "<ul>\n";
    std::vector<std::string_view> open;  // the sections open, outermost first
    auto closeTo = [&](std::size_t depth) {
        while (open.size() > depth) {
            out += "</ul></li>\n";
            open.pop_back();
        }
    };
    for (const auto& page : order) {
        if (!page.readme) {
            auto folder = folderElements(page.path);
            std::vector<std::string_view> sections(folder.begin() + common.size(), folder.end());
            std::size_t keep = 0;
            while (keep < open.size() && keep < sections.size() && open[keep] == sections[keep])
                ++keep;
            closeTo(keep);
            for (std::size_t i = keep; i < sections.size(); ++i) {
                out += fmt::format("<li><span class=\"section\">{}</span><ul>\n",
                                   EscapeHtml(SectionTitle(sections[i])));
                open.push_back(sections[i]);
            }
        }
        out +=
            "<li>" + link(PageHref(readerBase, page), page.title, page.path == current) + "</li>\n";
    }
    closeTo(0);
    if (!extra.href.empty())
        out += "<li>" + link(extra.href, extra.title, extra.href == current) + "</li>\n";
    return out + "</ul>\n";
}

}  // namespace velto::platform::reader
