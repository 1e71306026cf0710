// The links raw HTML declares: a page's author may write <img src> or
// <a href> where Markdown has no form for what they need (a width, an
// alignment), and the reader follows those links like any other.

#include <array>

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

// The attributes that hold a link, per element.
bool holdsLink(std::string_view element, std::string_view attribute) {
    if (element == "a") return attribute == "href";
    if (element == "img" || element == "source") return attribute == "src" || attribute == "srcset";
    return false;
}

std::string decodeAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] == '&')
            if (std::size_t used = takeEntity(value, i, out)) {
                i += used;
                continue;
            }
        out.push_back(value[i++]);
    }
    return out;
}

// Each URL of a srcset ("a.png 1x, b.png 2x"): the bytes up to white space,
// without the commas that separate candidates.
void addSrcset(std::string_view value, std::size_t at, HtmlLink& link, std::vector<HtmlLink>& out) {
    // `at` is the offset of `value` in the text that spans refer to. In "a.png 1x, b.png 2x" the
    // first URL spans 0 to 5, the descriptor skip stops at the comma at 8, and the next URL starts
    // at 10.
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (isHtmlSpace(value[i]) || value[i] == ',')) ++i;
        std::size_t end = i;
        while (end < value.size() && !isHtmlSpace(value[end])) ++end;
        // Only trailing commas are dropped: one inside a URL, as in "data:image/png;base64,AA",
        // belongs to it.
        std::size_t urlEnd = end;
        while (urlEnd > i && value[urlEnd - 1] == ',') --urlEnd;
        if (urlEnd > i) {
            link.value = {at + i, at + urlEnd};
            link.target = decodeAttribute(value.substr(i, urlEnd - i));
            out.push_back(link);
        }
        // The descriptors, up to the comma that ends the candidate.
        i = end;
        // A comma stripped from the URL has already ended the candidate. Skipping on in "a.png,
        // b.png 2x, c.png" would run to the comma after "2x" and lose b.png.
        if (urlEnd == end)
            while (i < value.size() && value[i] != ',') ++i;
    }
}

// Whether `text` holds `needle` at `i`, ASCII letters in any case.
bool holdsNoCase(std::string_view text, std::size_t i, std::string_view needle) {
    // The length test comes first because substr throws when its start lies past the end. `needle`
    // must be lower case, as only the text is lowered.
    return i + needle.size() <= text.size() &&
           util::ToLowerAscii(text.substr(i, needle.size())) == needle;
}

}  // namespace

namespace {

// Where the element's name after "<" ends.
std::size_t elementEnd(std::string_view tag) {
    std::size_t i = 1;
    while (i < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '-'))
        ++i;
    return i;
}

}  // namespace

// `tag` must start with its "<". A closing tag gives an empty name, since "/" stops elementEnd at
// once.
std::string tagElement(std::string_view tag) {
    return util::ToLowerAscii(tag.substr(1, elementEnd(tag) - 1));
}

// Calls `visit` in tag order, with a lower-case name and value offsets counted from the start of
// `tag`, quotes left out. An attribute without "=" is not reported.
void forEachTagAttribute(std::string_view tag,
                         const std::function<void(const TagAttribute&)>& visit) {
    std::size_t i = elementEnd(tag);
    for (;;) {
        while (i < tag.size() && isHtmlSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return;
        const std::size_t nameStart = i;
        while (i < tag.size() && isNameByte(tag[i])) ++i;
        // A byte that cannot begin a name ends the walk; without this the loop would stay on it
        // forever.
        if (i == nameStart) return;
        TagAttribute attribute{util::ToLowerAscii(tag.substr(nameStart, i - nameStart)), 0, 0};
        std::size_t j = i;
        while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
        // `i` still stands at the end of the name, so in "<a download href=x>" the next round goes
        // on to href.
        if (j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && isHtmlSpace(tag[j])) ++j;
        attribute.valueStart = attribute.valueEnd = j;
        if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
            attribute.valueStart = j + 1;
            // For a quote that is not closed, find returns npos, which min turns into the end of
            // the tag; the + 1 below then cannot wrap.
            attribute.valueEnd = std::min(tag.find(tag[j], attribute.valueStart), tag.size());
            i = std::min(attribute.valueEnd + 1, tag.size());
        } else {
            // A "/" does not end an unquoted value: "<a href=docs/>" gives "docs/".
            while (attribute.valueEnd < tag.size() && !isHtmlSpace(tag[attribute.valueEnd]) &&
                   tag[attribute.valueEnd] != '>')
                ++attribute.valueEnd;
            i = attribute.valueEnd;
        }
        visit(attribute);
    }
}

void findTagLinks(std::string_view tag, std::size_t at, std::vector<HtmlLink>& out) {
    if (tag.size() < 2 || tag[1] == '/') return;
    const std::string element = tagElement(tag);
    // Keep this list in step with holdsLink: an element added only there would never reach it.
    if (element != "a" && element != "img" && element != "source") return;
    forEachTagAttribute(tag, [&](const TagAttribute& attribute) {
        if (!holdsLink(element, attribute.name)) return;
        HtmlLink link{{at, at + tag.size()}, {}, {}, element, attribute.name};
        const std::string_view value =
            tag.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
        if (attribute.name == "srcset") {
            addSrcset(value, at + attribute.valueStart, link, out);
            return;
        }
        link.value = {at + attribute.valueStart, at + attribute.valueEnd};
        link.target = decodeAttribute(value);
        out.push_back(std::move(link));
    });
}

// Appends to both lists; their spans count from the start of `html`.
void scanHtmlBlock(std::string_view html, std::vector<HtmlLink>& links,
                   std::vector<Span>& comments) {
    static constexpr std::array<std::string_view, 3> kRawText = {"script", "style", "textarea"};
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        if (html.substr(i).starts_with("<!--")) {
            // The search starts past the four opening bytes, so their dashes cannot serve as the
            // close. An unclosed comment runs to the end of the block.
            const std::size_t close = html.find("-->", i + 4);
            const std::size_t end = close == std::string_view::npos ? html.size() : close + 3;
            comments.push_back({i, end});
            i = end;
            continue;
        }
        const std::size_t length = htmlTagLength(html, i);
        if (length == 0) {
            ++i;
            continue;
        }
        findTagLinks(html.substr(i, length), i, links);
        const std::size_t start = i;
        i += length;
        for (std::string_view element : kRawText) {
            // The byte after the name must not continue it, or "<scripted>" would count as a
            // script.
            if (!holdsNoCase(html, start + 1, element) ||
                isNameByte(start + 1 + element.size() < html.size()
                               ? html[start + 1 + element.size()]
                               : ' '))
                continue;
            // Up to the closing tag, or the end of the block.
            const std::string closing = "</" + std::string(element);
            // What lies before the closing tag is text, so an "<a href>" in a script's string
            // gives no link. `i` stops on the "</", where the outer loop resumes.
            i = html.find('<', i);
            while (i != std::string_view::npos && !holdsNoCase(html, i, closing))
                i = html.find('<', i + 1);
            if (i == std::string_view::npos) return;
        }
    }
}

}  // namespace velto::markdown
