#include "platform/reader/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "markdown/anchors.hpp"
#include "platform/reader/heading_ids.hpp"
#include "platform/reader/html.hpp"
#include "platform/reader/sanitize.hpp"

namespace velto::platform::reader {
namespace {

// Raw HTML is rendered as written: the whole page goes through the
// sanitiser afterwards, which also refuses the links with a dangerous scheme.
constexpr int kOptions = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_UNSAFE;
constexpr const char* kExtensions[] = {"table", "autolink", "strikethrough", "tasklist"};

struct ParserFree {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterFree {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
using ParserPtr = std::unique_ptr<cmark_parser, ParserFree>;
using NodePtr = std::unique_ptr<cmark_node, NodeFree>;
using IterPtr = std::unique_ptr<cmark_iter, IterFree>;

ParserPtr newParser() {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    ParserPtr parser(cmark_parser_new(kOptions));
    for (const char* name : kExtensions)
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    return parser;
}

// The text a reader sees in a heading: its literal text and code, with line
// breaks as blanks and the markup gone, trimmed.
std::string headingText(cmark_node* heading) {
    std::string text;
    IterPtr it(cmark_iter_new(heading));
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(it.get());
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
                if (const char* literal = cmark_node_get_literal(node)) text += literal;
                break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                text += ' ';
                break;
            default:
                break;
        }
    }
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Take the attribute block off the end of a heading's text and return the id
// it names. The block may span several text nodes: cmark ends a text node at
// characters such as "_" that could have been emphasis.
std::string takeHeadingId(cmark_node* heading) {
    std::vector<cmark_node*> run;
    for (cmark_node* n = cmark_node_last_child(heading);
         n && cmark_node_get_type(n) == CMARK_NODE_TEXT; n = cmark_node_previous(n))
        run.push_back(n);
    std::ranges::reverse(run);
    std::string joined;
    for (cmark_node* n : run)
        if (const char* literal = cmark_node_get_literal(n)) joined += literal;
    const auto found = FindHeadingAttributes(joined);
    if (!found) return {};
    cmark_node_set_literal(run.front(), joined.substr(0, found->start).c_str());
    for (std::size_t i = 1; i < run.size(); ++i) cmark_node_free(run[i]);
    return found->id;
}

// Put a heading that carries its anchor in the place of each heading. The
// renderer writes no attributes of its own, so the replacement is a custom
// inline element around the heading's own inline content, in a custom block
// of nothing (which only starts a line). The old heading nodes own the text
// that content points into, so they live until rendering is done.
std::vector<NodePtr> anchorHeadings(const std::vector<cmark_node*>& headings,
                                    std::vector<RenderedHeading>& out) {
    std::vector<NodePtr> detached;
    markdown::AnchorSet anchors;
    for (cmark_node* heading : headings) {
        RenderedHeading info;
        info.level = cmark_node_get_heading_level(heading);
        const std::string ownId = takeHeadingId(heading);
        info.text = headingText(heading);
        if (ownId.empty()) {
            info.anchor = anchors.addHeading(info.text);
        } else {
            anchors.addId(ownId);
            info.anchor = ownId;
        }
        cmark_node* block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
        cmark_node* element = cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
        const std::string open =
            "<h" + std::to_string(info.level) + " id=\"" + EscapeHtml(info.anchor) + "\">";
        const std::string close = "</h" + std::to_string(info.level) + ">";
        cmark_node_set_on_enter(element, open.c_str());
        cmark_node_set_on_exit(element, close.c_str());
        while (cmark_node* child = cmark_node_first_child(heading)) {
            cmark_node_unlink(child);
            cmark_node_append_child(element, child);
        }
        cmark_node_append_child(block, element);
        cmark_node_replace(heading, block);
        detached.emplace_back(heading);
        out.push_back(std::move(info));
    }
    return detached;
}

// The HTML parser takes time that grows with the square of how deep
// elements nest, and a page can nest thousands in one line. Real pages write
// a few hundred tags at most; a page with more than this many shows its raw
// HTML as text.
constexpr std::size_t kMaxRawHtmlTags = 10000;

std::size_t tagsIn(const char* literal) {
    std::size_t tags = 0;
    for (const char* at = literal; at && *at; ++at)
        if (at[0] == '<' && ((at[1] | 0x20) >= 'a' && (at[1] | 0x20) <= 'z')) ++tags;
    return tags;
}

void showAsText(const std::vector<cmark_node*>& rawHtml) {
    for (cmark_node* node : rawHtml) {
        cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
        cmark_node_set_literal(text, cmark_node_get_literal(node));
        cmark_node* replacement = text;
        if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
            replacement = cmark_node_new(CMARK_NODE_PARAGRAPH);
            cmark_node_append_child(replacement, text);
        }
        cmark_node_replace(node, replacement);
        cmark_node_free(node);
    }
}

}  // namespace

RenderedMarkdown RenderMarkdown(std::string_view markdown, const LinkRewriter& rewrite,
                                std::vector<TextSection>* sections) {
    ParserPtr parser = newParser();
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    NodePtr doc(cmark_parser_finish(parser.get()));

    std::vector<cmark_node*> headings;
    std::vector<cmark_node*> rawHtml;
    std::size_t rawTags = 0;
    {
        IterPtr it(cmark_iter_new(doc.get()));
        for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* node = cmark_iter_get_node(it.get());
            switch (cmark_node_get_type(node)) {
                case CMARK_NODE_HEADING:
                    headings.push_back(node);
                    break;
                case CMARK_NODE_HTML_BLOCK:
                case CMARK_NODE_HTML_INLINE:
                    rawHtml.push_back(node);
                    rawTags += tagsIn(cmark_node_get_literal(node));
                    break;
                default:
                    break;
            }
        }
    }
    if (rawTags > kMaxRawHtmlTags) showAsText(rawHtml);
    RenderedMarkdown out;
    std::vector<NodePtr> detached = anchorHeadings(headings, out.headings);

    char* html =
        cmark_render_html(doc.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
    // Links and images, the Markdown's and the raw HTML's, are rewritten
    // there, so both kinds lead to the same places.
    out.html = html ? SanitizeHtml(html, rewrite, sections) : "";
    std::free(html);
    return out;
}

}  // namespace velto::platform::reader
