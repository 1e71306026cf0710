#pragma once

// Markdown to HTML for the reader view, with cmark-gfm: tables, autolinks,
// strikethrough and task lists. Raw HTML is kept as far as the sanitiser
// (reader/sanitize.hpp) allows, and links with a dangerous scheme lose their
// target. Bytes that are not UTF-8 become U+FFFD. Headings get the anchors `velto docs check`
// checks links against, and every link and image target goes through the caller's rewriting.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform::reader {

struct RenderedHeading {
    int level = 1;
    std::string text;    // the text a reader sees
    std::string anchor;  // its id on the page
};

struct RenderedMarkdown {
    std::string html;
    std::vector<RenderedHeading> headings;
};

// Given a link's (or with `image`, an image's) target, return the one to use.
using LinkRewriter = std::function<std::string(std::string_view url, bool image)>;

struct TextSection;

// Render a page's Markdown; with `sections`, its text is added there as
// search reads it.
RenderedMarkdown RenderMarkdown(std::string_view markdown, const LinkRewriter& rewrite,
                                std::vector<TextSection>* sections = nullptr);

}  // namespace velto::platform::reader
