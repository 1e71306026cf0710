#pragma once

// What the check needs to know about one Markdown page: the links and
// images a reader can follow, the headings that give the page its anchors,
// and the ids that raw HTML on the page declares. Code spans, fenced and
// indented code blocks, HTML comments and HTML blocks hold no links.
//
// The scanner follows the usual Markdown rules closely enough for that
// purpose (containers, code, reference definitions, bracket matching) and
// does a bounded amount of work per byte, whatever the page holds: a page
// of ten megabytes of brackets costs what ten megabytes of prose costs.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::markdown {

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
// byte-order mark, bytes that are not UTF-8).
MarkdownOutline scanMarkdown(std::string_view text);

}  // namespace velto::markdown
