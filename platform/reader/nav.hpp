#pragma once

// The reader's navigation: the service's pages in reading order and the
// sidebar built from them, folders shown as sections.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/records.hpp"

namespace velto::platform::reader {

struct NavPage {
    std::string path;
    std::string title;
    bool readme = false;
};

// The pages in reading order: the README first, then by the order the
// publish gave them, then folder by folder as a walk of the documentation
// folder meets them, except that a folder's own pages come before its
// sub-folders and an index.md or README.md before its neighbours. A page
// without a title is shown by its path.
std::vector<NavPage> ReadingOrder(const std::vector<PageRow>& pages, std::string_view readmePath);

// The title of a folder's section: "getting-started" reads "Getting Started".
std::string SectionTitle(std::string_view folder);

// One entry after the pages: the API reference, say. Empty href: none.
struct ExtraEntry {
    std::string title;
    std::string href;
};

// The sidebar's list: every page in reading order linking into `readerBase`
// ("/docs/<slug>/"), the README as the service's home, folders below the
// pages' common folder as nested sections; `current` (a path, or the
// extra entry's href) is marked as the page shown.
std::string SidebarHtml(const std::vector<NavPage>& order, std::string_view readerBase,
                        std::string_view current, const ExtraEntry& extra);

// The reader URL of a page.
std::string PageHref(std::string_view readerBase, const NavPage& page);

}  // namespace velto::platform::reader
