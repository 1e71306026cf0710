// The sidebar of a large service stays small whatever the size of the
// section the page is in: its cost follows the depth of the page.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/reader/nav.hpp"

namespace velto::platform::reader {
namespace {

// Builds the navigation of a service with 100,001 pages in memory and checks the sidebar HTML
// rendered for one page of it. Each case gives a path scheme and a current page; the loop builds
// the rows, renders, and checks size, current mark and neighbours. The helper counts matches,
// overlapping ones included.
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Sidebar, StaysSmallAtAHundredThousandPages) {
    struct Case {
        const char* name;
        std::string (*path)(int);
        int current;
        bool cut = true;  // a level has more entries than are listed
    };
    const Case cases[] = {
        {"ten sections",
         [](int i) { return fmt::format("docs/section{:02}/page{:06}.md", i % 10, i); }, 55'555},
        {"one flat folder", [](int i) { return fmt::format("docs/page{:06}.md", i); }, 50'000},
        {"first page of a flat folder", [](int i) { return fmt::format("docs/page{:06}.md", i); },
         0},
        {"last page of a flat folder", [](int i) { return fmt::format("docs/page{:06}.md", i); },
         99'999},
        {"three levels",
         [](int i) {
             // Page 77,777 lands in a17/b24. Each b folder holds 62 or 63 pages and each a folder
             // 40 folders, few enough to be listed whole, hence cut is false.
             return fmt::format("docs/a{:02}/b{:02}/page{:06}.md", i % 40, (i / 40) % 40, i);
         },
         77'777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageRow> rows;
        rows.push_back({"README.md", "Home", -1, "", "", 0});
        for (int i = 0; i < 100'000; ++i)
            rows.push_back({c.path(i), fmt::format("Page number {}", i), 0, "", "", 0});
        Navigation nav = BuildNavigation(rows, "README.md", {}, {}, "");
        const std::string current = c.path(c.current);
        const std::string html = SidebarHtml(nav, "/docs/big/", current, {});
        // One byte per page would already exceed this bound.
        EXPECT_LT(html.size(), 100'000u);
        EXPECT_EQ(count(html, "aria-current=\"page\""), 1u);
        EXPECT_NE(html.find(fmt::format("aria-current=\"page\">Page number {}<", c.current)),
                  std::string::npos);
        // The neighbours in reading order are there, in order.
        std::size_t at = 0;
        for (std::size_t k = 0; k < nav.reading.size(); ++k) {
            if (nav.pages[nav.reading[k]].path != current) continue;
            // Five neighbours on each side; near the start the range begins at 1, which leaves out
            // the README. The first page, at k = 1, checks 1 to 6.
            for (std::size_t j = k > 5 ? k - 5 : 1; j < std::min(nav.reading.size(), k + 6); ++j) {
                auto found = html.find(">" + nav.pages[nav.reading[j]].title + "<");
                ASSERT_NE(found, std::string::npos) << nav.pages[nav.reading[j]].title;
                EXPECT_GT(found, at);
                at = found;
            }
        }
        // Fails if the current page was missing from the reading order and the loop checked
        // nothing.
        EXPECT_GT(at, 0u);
        EXPECT_EQ(html.find(" more</a>") != std::string::npos, c.cut);
    }
}

}  // namespace
}  // namespace velto::platform::reader
