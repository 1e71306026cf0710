#pragma once

// The opening tags of raw HTML in a page, outside code and front matter,
// with the few attributes the check asks about: which elements the reader
// keeps, and which ids it keeps as anchors.

#include <string>
#include <string_view>
#include <vector>

#include "markdown/page.hpp"

namespace velto::markdown {

struct HtmlTag {
    std::string element;  // lower case
    Span span;            // "<" to ">"
    std::string id;       // decoded; empty when none
    std::string name;
};

// Return the opening tags of `text`, whose model is `page`, in page order.
// A tag is what Markdown takes as raw HTML: "<" and a name, not escaped,
// not in code, front matter or a destination written in "<...>".
std::vector<HtmlTag> findHtmlTags(std::string_view text, const Page& page);

}  // namespace velto::markdown
