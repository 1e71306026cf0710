#pragma once

// What the check needs to know about one Markdown page: the links and
// images a reader can follow, the headings that give the page its anchors,
// and the ids that raw HTML on the page declares, as the page model in
// markdown/ finds them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::check {

struct MarkdownLink {
    bool image = false;
    std::string destination;  // escapes and character references decoded
    std::size_t offset = 0;   // byte offset of the "[" or "![" in the page
};

struct MarkdownHeading {
    std::string text;        // the text a reader sees, markup removed
    std::size_t offset = 0;  // byte offset where the heading's text starts
};

struct MarkdownOutline {
    std::vector<MarkdownLink> links;  // in page order
    std::vector<MarkdownHeading> headings;
    std::vector<std::string> htmlIds;  // id="..." and name="..." of raw HTML
};

// Return the outline of a page given as raw bytes (any line ends, a
// byte-order mark, bytes that are not UTF-8). The links are the inline and
// reference-style ones; a leading "---" block is read as Markdown.
MarkdownOutline scanMarkdown(std::string_view text);

}  // namespace velto::check
