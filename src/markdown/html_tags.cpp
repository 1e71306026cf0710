/*
 * Collects the opening tags of a page's raw HTML in one forward pass from "<" to "<", using the
 * page model to tell which of them belong to something else. findHtmlTags steps through the code
 * spans alongside the text, which relies on page.code being in page order, and looks up angled
 * destinations in a sorted list. What htmlTagLength accepts goes to readTag, which shares its
 * attribute walk with the link scanner.
 */
#include "markdown/html_tags.hpp"

#include <algorithm>

#include "markdown/scan_internal.hpp"
#include "util/text.hpp"

namespace velto::markdown {
namespace {

// The tag's element and its id and name, read as the link scanner reads
// attributes.
HtmlTag readTag(std::string_view tag, std::size_t at) {
    HtmlTag out;
    out.span = {at, at + tag.size()};
    out.element = tagElement(tag);
    forEachTagAttribute(tag, [&](const TagAttribute& attribute) {
        const std::string_view value =
            tag.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
        // Names arrive in lower case, so "ID=" matches too.
        if (attribute.name == "id") out.id = decodeText(value);
        if (attribute.name == "name") out.name = decodeText(value);
    });
    return out;
}

}  // namespace

std::vector<HtmlTag> findHtmlTags(std::string_view text, const Page& page) {
    // Bytes that hold no raw HTML besides code: the front matter and the
    // brackets of "<destination>".
    std::vector<std::size_t> angled;
    // Testing for a begin above 0 keeps the - 1 from wrapping.
    for (const Link& link : page.links)
        if (link.angled && link.form != LinkForm::Html && link.destination.begin > 0)
            angled.push_back(link.destination.begin - 1);
    for (const Definition& definition : page.definitions)
        if (definition.angled && definition.destination.begin > 0)
            angled.push_back(definition.destination.begin - 1);
    std::sort(angled.begin(), angled.end());
    const std::size_t start = page.frontMatter ? page.frontMatter->span.end : 0;
    std::vector<HtmlTag> tags;
    auto code = page.code.begin();
    for (std::size_t i = text.find('<', start); i != std::string_view::npos;
         i = text.find('<', i + 1)) {
        while (code != page.code.end() && code->span.end <= i) ++code;
        if (code != page.code.end() && code->span.contains(i)) {
            // The loop searches from i + 1, so a span ending at 20 resumes at 20.
            i = code->span.end - 1;
            continue;
        }
        if (i + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[i + 1])))
            continue;
        if (i > 0 && text[i - 1] == '\\') continue;
        if (std::binary_search(angled.begin(), angled.end(), i)) continue;
        const std::size_t length = htmlTagLength(text, i);
        if (length == 0) continue;
        tags.push_back(readTag(text.substr(i, length), i));
        // Passes over the whole tag, so a "<" inside a quoted value starts no tag of its own.
        i += length - 1;
    }
    return tags;
}

}  // namespace velto::markdown
