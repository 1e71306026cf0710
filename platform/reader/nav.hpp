#pragma once

// The reader's navigation: the service's pages as a tree of sections and
// the sidebar built from it. Folders are the sections, unless the
// documentation folder holds a SUMMARY.md, whose list is the tree then.
// Within a section, a folder's index page comes first, then the pages and
// sections that front matter gives a number (sidebar_position, nav_order,
// weight, order; a section's is its index page's), by number, then the other
// pages by title, then the other sections by title. A section where nothing
// has a number keeps the order the files are listed in: its pages by file
// name, then its folders by name. Front matter's title names a page; hidden,
// draft and unlisted pages are left out (they are still served).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reader/page_facts.hpp"
#include "platform/reader/summary.hpp"
#include "platform/store/records.hpp"

namespace velto::platform::reader {

struct NavPage {
    std::string path;
    std::string title;
    bool readme = false;
    bool listed = true;  // shown in the navigation
};

inline constexpr std::size_t kNoPage = static_cast<std::size_t>(-1);

struct NavNode {
    std::string title;
    std::size_t page = kNoPage;  // the page the entry opens, an index into Navigation::pages
    std::vector<NavNode> children;
    bool section = false;  // a folder, or a summary entry with entries below it
};

struct Navigation {
    std::vector<NavPage> pages;        // every page of the list, once per path
    std::vector<NavNode> entries;      // the sidebar's top level, the README first
    std::vector<std::size_t> reading;  // the listed pages in reading order

    const NavPage* find(std::string_view path) const;
    const NavPage* readme() const;
};

// The SUMMARY.md of the documentation folder (the folder all pages but the
// README share), when the page list has one; empty otherwise.
std::string SummaryPathOf(const std::vector<PageRow>& rows, std::string_view readmePath);

// What front matter says of a page; null: nothing.
using FactsLookup = std::function<const PageFacts*(std::string_view path)>;

// Arrange the pages: the README first, then the summary's entries when
// `summary` has any (the pages it does not name after them, by folder), or
// else the folders below the pages' common folder as sections. A page
// without a title is shown by its path.
Navigation BuildNavigation(const std::vector<PageRow>& rows, std::string_view readmePath,
                           const FactsLookup& facts, const std::vector<SummaryEntry>& summary,
                           std::string_view summaryPath);

// The title of a folder's section: "getting-started" reads "Getting Started".
std::string SectionTitle(std::string_view folder);

// One entry after the pages: the API reference, say. Empty href: none.
struct ExtraEntry {
    std::string title;
    std::string href;
};

// Up to this many listed pages, the sidebar holds every page and each
// section folds open and shut in the browser. Beyond it, only the sections
// on the way to the current page list their entries; a closed section is its
// name alone, linking to its first page, where the sidebar opens it.
inline constexpr std::size_t kFullSidebarPages = 200;
// Beyond it as well, a level of the sidebar with many entries lists this many
// on either side of the one on the way to the current page, and each run of
// the others as one entry ("… 340 more") leading to the run's first page.
inline constexpr std::size_t kSectionWindow = 60;

// The sidebar's list, linking into `readerBase` ("/docs/<slug>/"): a
// <details> per section, open around `current` (a path, or the extra
// entry's href), which is marked as the page shown.
std::string SidebarHtml(const Navigation& nav, std::string_view readerBase,
                        std::string_view current, const ExtraEntry& extra);

// The reader URL of a page.
std::string PageHref(std::string_view readerBase, const NavPage& page);

}  // namespace velto::platform::reader
