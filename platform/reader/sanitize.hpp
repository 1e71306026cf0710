#pragma once

// The last step of every rendered page: its HTML read by an HTML5 parser
// (gumbo, the same tree a browser builds) and written out again with only
// what a README may carry on a repository host. Kept: images, links and
// anchors, line breaks and rules, paragraphs and blocks with their
// alignment, details, keyboard keys, super- and subscripts, pictures with
// their sources, tables, code, emphasis, headings, lists, definition lists
// and quotes, each with the few attributes that only describe it. Every other
// element goes, its text stays, except where that text is code or a second
// document (scripts, styles, templates, frames, objects, SVG and MathML),
// which goes with it. Every other attribute goes, event handlers and styles
// among them, and a link or image whose scheme is not http, https or mailto
// (or a relative one) loses its target.
//
// Links and images are resolved here too: the Markdown's and the raw HTML's
// alike go through the caller's rewriting, so both lead to the same places.

#include <string>
#include <string_view>
#include <vector>

#include "platform/reader/markdown.hpp"

namespace velto::platform::reader {

// The text of a page in the parts a heading starts, for search.
struct TextSection {
    std::string anchor;   // the heading's id; empty before the first heading
    std::string heading;  // the heading's text
    std::string text;     // what follows it up to the next heading
};

// Return the HTML through the allow-list, every link and image target
// rewritten by `rewrite`. With `sections`, the page's visible text is added
// there too.
std::string SanitizeHtml(std::string_view html, const LinkRewriter& rewrite,
                         std::vector<TextSection>* sections = nullptr);

// Return the URL a reader may follow, with the tabs and line breaks a
// browser ignores removed and the blanks around it trimmed; empty when its
// scheme is not allowed. An image (`image`) may also be a data: URL of a
// PNG, GIF, JPEG or WebP picture, as Markdown images always could.
std::string SafeUrl(std::string_view url, bool image);

}  // namespace velto::platform::reader
