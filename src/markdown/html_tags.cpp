#include "markdown/html_tags.hpp"

#include <algorithm>

#include "markdown/scan_internal.hpp"
#include "util/text.hpp"

namespace velto::markdown {
namespace {

bool isHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' ||
           c == '-';
}

// The tag's element and its id and name, read as the link scanner reads
// attributes.
HtmlTag readTag(std::string_view tag, std::size_t at) {
    HtmlTag out;
    out.span = {at, at + tag.size()};
    std::size_t i = 1;
    while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '-'))
        ++i;
    out.element = util::ToLowerAscii(tag.substr(1, i - 1));
    for (;;) {
        while (i < tag.size() && isHtmlSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return out;
        const std::size_t nameStart = i;
        while (i < tag.size() && isNameByte(tag[i])) ++i;
        if (i == nameStart) return out;
        const std::string attribute = util::ToLowerAscii(tag.substr(nameStart, i - nameStart));
        std::size_t j = i;
        while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
        if (j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
        std::size_t valueStart = j;
        std::size_t valueEnd = j;
        if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
            valueStart = j + 1;
            valueEnd = std::min(tag.find(tag[j], valueStart), tag.size());
            i = std::min(valueEnd + 1, tag.size());
        } else {
            while (valueEnd < tag.size() && !isHtmlSpace(tag[valueEnd]) && tag[valueEnd] != '>')
                ++valueEnd;
            i = valueEnd;
        }
        const std::string_view value = tag.substr(valueStart, valueEnd - valueStart);
        if (attribute == "id") out.id = decodeText(value);
        if (attribute == "name") out.name = decodeText(value);
    }
}

}  // namespace

std::vector<HtmlTag> findHtmlTags(std::string_view text, const Page& page) {
    // Bytes that hold no raw HTML besides code: the front matter and the
    // brackets of "<destination>".
    std::vector<std::size_t> angled;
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
        i += length - 1;
    }
    return tags;
}

}  // namespace velto::markdown
