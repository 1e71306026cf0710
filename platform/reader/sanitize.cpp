#include "platform/reader/sanitize.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "markdown/reader_html.hpp"

namespace velto::platform::reader {
namespace {

using namespace std::string_view_literals;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != prefix[i]) return false;
    return true;
}

// What an element of the allow-list keeps.
struct ElementRule {
    bool allowed = false;
    std::span<const std::string_view> attributes;
};

constexpr std::span<const std::string_view> kNone;

// The allow-list is the one docs check reads (markdown/reader_html.hpp), so
// the check warns of exactly the elements removed here.
ElementRule ruleOf(GumboTag tag) {
    if (tag == GUMBO_TAG_UNKNOWN) return {};
    if (const markdown::ReaderElement* element =
            markdown::readerElement(gumbo_normalized_tagname(tag)))
        return {true, element->attributes};
    return {};
}

// Elements whose content is not text for a reader: code, styles, a second
// document or a picture drawn by markup. They go with everything inside.
bool dropsContent(GumboTag tag) {
    return tag != GUMBO_TAG_UNKNOWN &&
           markdown::readerDropsWithContent(gumbo_normalized_tagname(tag));
}

// The parser knows no tag for a picture, the one element of the list it
// reads as any other; its name is the one it was written with.
bool isPicture(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN || !element.original_tag.data) return false;
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    return startsWithNoCase(std::string_view(name.data, name.length), "picture") &&
           name.length == 7;
}

const char* tagName(const GumboElement& element) {
    return isPicture(element) ? "picture" : gumbo_normalized_tagname(element.tag);
}

bool isVoid(GumboTag tag) {
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || tag == GUMBO_TAG_IMG ||
           tag == GUMBO_TAG_SOURCE || tag == GUMBO_TAG_INPUT || tag == GUMBO_TAG_COL;
}

// Words run together across these only; every other element boundary
// separates words in the search text.
bool isInline(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_A:
        case GUMBO_TAG_B:
        case GUMBO_TAG_I:
        case GUMBO_TAG_EM:
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_CODE:
        case GUMBO_TAG_SPAN:
        case GUMBO_TAG_KBD:
        case GUMBO_TAG_SUP:
        case GUMBO_TAG_SUB:
        case GUMBO_TAG_DEL:
        case GUMBO_TAG_INS:
        case GUMBO_TAG_MARK:
            return true;
        default:
            return false;
    }
}

bool isHeading(GumboTag tag) {
    return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6;
}

// Text as cmark writes it, so a page without raw HTML comes out as before.
void appendEscaped(std::string& out, std::string_view text, bool url) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += url ? "&#x27;" : "'";
                break;
            default:
                out.push_back(c);
        }
    }
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Rewrite each candidate of a srcset; a candidate whose URL is refused goes.
std::string rewriteSrcset(std::string_view value, const LinkRewriter& rewrite) {
    std::string out;
    std::size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && (isSpace(value[at]) || value[at] == ',')) ++at;
        if (at >= value.size()) break;
        std::size_t end = at;
        while (end < value.size() && !isSpace(value[end])) ++end;
        std::string_view url = value.substr(at, end - at);
        std::string_view descriptor;
        at = end;
        if (url.ends_with(',')) {
            while (url.ends_with(',')) url.remove_suffix(1);
        } else {
            int depth = 0;
            std::size_t stop = at;
            while (stop < value.size() && (depth > 0 || value[stop] != ',')) {
                if (value[stop] == '(') ++depth;
                if (value[stop] == ')' && depth > 0) --depth;
                ++stop;
            }
            descriptor = value.substr(at, stop - at);
            while (!descriptor.empty() && isSpace(descriptor.front())) descriptor.remove_prefix(1);
            while (!descriptor.empty() && isSpace(descriptor.back())) descriptor.remove_suffix(1);
            at = stop;
        }
        std::string safe = SafeUrl(url, true);
        if (!safe.empty()) safe = SafeUrl(rewrite(safe, true), true);
        if (safe.empty()) continue;
        if (!out.empty()) out += ", ";
        out += safe;
        if (!descriptor.empty()) out += " " + std::string(descriptor);
    }
    return out;
}

struct OutputFree {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

// One element on the way down: whether its tags are written, and whether it
// is the heading whose text is being collected.
struct Frame {
    const GumboNode* node;
    unsigned next = 0;  // the next child to visit
    bool written = false;
    bool heading = false;
};

class Writer {
public:
    Writer(const LinkRewriter& rewrite, std::vector<TextSection>* sections)
        : m_rewrite(rewrite), m_sections(sections) {}

    std::string run(const GumboNode* root) {
        // The walk keeps its own stack: a page may nest elements deeper
        // than the call stack goes.
        std::vector<Frame> stack;
        stack.push_back({root});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector& children = top.node->v.element.children;
            if (top.next >= children.length) {
                leave(top);
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
            switch (child->type) {
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    text(child->v.text.text);
                    break;
                case GUMBO_NODE_ELEMENT:
                    if (auto frame = enter(child)) stack.push_back(*frame);
                    break;
                default:  // comments, templates, the document
                    break;
            }
        }
        return std::move(m_out);
    }

private:
    const LinkRewriter& m_rewrite;
    std::vector<TextSection>* m_sections;
    std::string m_out;
    bool m_inHeading = false;

    void text(const char* value) {
        const std::string_view text(value, std::strlen(value));
        appendEscaped(m_out, text, false);
        if (!m_sections) return;
        if (m_sections->empty()) m_sections->emplace_back();
        (m_inHeading ? m_sections->back().heading : m_sections->back().text) += text;
    }

    void separateWords() {
        if (!m_sections || m_sections->empty()) return;
        std::string& into = m_inHeading ? m_sections->back().heading : m_sections->back().text;
        if (!into.empty() && into.back() != ' ') into.push_back(' ');
    }

    std::optional<Frame> enter(const GumboNode* node) {
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML || dropsContent(element.tag))
            return std::nullopt;
        Frame frame{node};
        if (!isInline(element.tag)) separateWords();
        const ElementRule rule =
            isPicture(element) ? ElementRule{true, kNone} : ruleOf(element.tag);
        if (rule.allowed && !(element.tag == GUMBO_TAG_INPUT && !isCheckbox(element)) &&
            !isEmptyLink(element)) {
            frame.written = true;
            startTag(element, rule);
        }
        if (m_sections && frame.written && isHeading(element.tag) && !m_inHeading) {
            TextSection section;
            if (const GumboAttribute* id = gumbo_get_attribute(&element.attributes, "id"))
                section.anchor = id->value;
            m_sections->push_back(std::move(section));
            frame.heading = m_inHeading = true;
        }
        if (isVoid(element.tag)) {
            // Nothing inside a void element is written or read.
            if (frame.written) m_out += " />";
            return std::nullopt;
        }
        if (frame.written) m_out += '>';
        return frame;
    }

    void leave(const Frame& frame) {
        if (frame.heading) m_inHeading = false;
        const GumboTag tag = frame.node->v.element.tag;
        if (frame.written) {
            m_out += "</";
            m_out += tagName(frame.node->v.element);
            m_out += '>';
        }
        if (!isInline(tag)) separateWords();
    }

    // A link around nothing shows nothing; the parser makes one where a web
    // address inside a raw link became a link of its own.
    static bool isEmptyLink(const GumboElement& element) {
        return element.tag == GUMBO_TAG_A && element.children.length == 0 &&
               !gumbo_get_attribute(&element.attributes, "id") &&
               !gumbo_get_attribute(&element.attributes, "name");
    }

    static bool isCheckbox(const GumboElement& element) {
        const GumboAttribute* type = gumbo_get_attribute(&element.attributes, "type");
        return type && startsWithNoCase(type->value, "checkbox") && std::strlen(type->value) == 8;
    }

    void startTag(const GumboElement& element, const ElementRule& rule) {
        m_out += '<';
        m_out += tagName(element);
        bool disabled = false;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string_view name = attribute->name;
            if (std::ranges::find(rule.attributes, name) == rule.attributes.end()) continue;
            std::string_view value = attribute->value;
            std::string rewritten;
            bool url = false;
            if (name == "href" || name == "src") {
                const bool image = name == "src";
                rewritten = SafeUrl(value, image);
                if (!rewritten.empty()) rewritten = SafeUrl(m_rewrite(rewritten, image), image);
                value = rewritten;
                url = true;
            } else if (name == "srcset") {
                rewritten = rewriteSrcset(value, m_rewrite);
                if (rewritten.empty()) continue;
                value = rewritten;
                url = true;
            } else if (name == "class") {
                // Only the language of a code block: the page's own classes
                // are the reader's to give.
                if (!value.starts_with("language-") ||
                    value.find_first_of(" \t\n\r\f") != std::string_view::npos)
                    continue;
            } else if (name == "type") {
                value = "checkbox";
            }
            if (name == "disabled") disabled = true;
            m_out += ' ';
            m_out += name;
            m_out += "=\"";
            appendEscaped(m_out, value, url);
            m_out += '"';
        }
        // A box in a page is only ever shown, never ticked.
        if (element.tag == GUMBO_TAG_INPUT && !disabled) m_out += " disabled=\"\"";
    }
};

}  // namespace

std::string SafeUrl(std::string_view url, bool image) {
    // A browser drops tabs and line breaks anywhere in a URL and blanks and
    // control characters around it before it reads the scheme.
    std::string clean;
    clean.reserve(url.size());
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r') clean.push_back(c);
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!clean.empty() && isBlank(clean.back())) clean.pop_back();
    std::size_t first = 0;
    while (first < clean.size() && isBlank(clean[first])) ++first;
    clean.erase(0, first);

    std::size_t at = 0;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (at < clean.size() && isAlpha(clean[at])) {
        ++at;
        while (at < clean.size() && (isAlpha(clean[at]) || (clean[at] >= '0' && clean[at] <= '9') ||
                                     clean[at] == '+' || clean[at] == '-' || clean[at] == '.'))
            ++at;
    }
    if (at == 0 || at >= clean.size() || clean[at] != ':') return clean;  // relative
    const std::string_view text = clean;
    for (std::string_view scheme : {"http:"sv, "https:"sv, "mailto:"sv})
        if (text.size() >= scheme.size() && startsWithNoCase(text, scheme) &&
            at + 1 == scheme.size())
            return clean;
    if (image)
        for (std::string_view kind :
             {"data:image/png"sv, "data:image/gif"sv, "data:image/jpeg"sv, "data:image/webp"sv})
            if (startsWithNoCase(text, kind) && text.size() > kind.size() &&
                (text[kind.size()] == ';' || text[kind.size()] == ','))
                return clean;
    return {};
}

std::string SanitizeHtml(std::string_view html, const LinkRewriter& rewrite,
                         std::vector<TextSection>* sections) {
    GumboOptions options = kGumboDefaultOptions;
    // The page is the content of a body, as it will be in the frame.
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;  // nothing reads them; a hostile page makes many
    std::unique_ptr<GumboOutput, OutputFree> output(
        gumbo_parse_with_options(&options, html.data(), html.size()));
    if (!output) return {};
    return Writer(rewrite, sections).run(output->root);
}

}  // namespace velto::platform::reader
