#pragma once

// A documentation folder's SUMMARY.md: the table of contents its author
// keeps by hand, a Markdown list of links to the pages (nested for
// chapters within chapters), maybe with links before and after the list and
// headings that name parts of the book. Where there is one, it gives the
// navigation its order and its titles.

#include <string>
#include <string_view>
#include <vector>

namespace velto::platform::reader {

struct SummaryEntry {
    std::string title;
    std::string path;  // the page path the entry links; empty: a title only
    std::vector<SummaryEntry> children;
};

// The entries of the summary stored at `summaryPath`, in its order; links
// resolve against that file's folder, and links that leave the service (web
// links, mail) or climb above the top are titles only.
std::vector<SummaryEntry> ReadSummary(std::string_view markdown, std::string_view summaryPath);

}  // namespace velto::platform::reader
