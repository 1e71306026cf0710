/*
 * Parses a Markdown table of contents with cmark-gfm and builds a tree of titled entries from it.
 * ReadSummary() walks the top-level blocks, keeps track of the list that entries currently go
 * into, and leaves links and nested lists to Reader. Node pointers passed between the functions
 * are borrowed from the parsed document, so they hold just as long as ReadSummary() keeps it.
 */
#include "platform/reader/summary.hpp"

#include <cmark-gfm.h>

#include <cstddef>
#include <memory>

#include "platform/reader/links.hpp"
#include "util/url.hpp"

namespace velto::platform::reader {
namespace {

// Freeing the root frees its descendants too, so the document node is the one to own; child nodes
// must not be wrapped in a NodePtr.
struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeFree>;

// A summary is written by hand; nesting deeper than this is not a table of
// contents, and the reading stops there rather than recursing on.
constexpr std::size_t kMaxDepth = 16;

// The text a reader sees in an inline node and everything below it.
void appendText(cmark_node* node, std::string& out) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
                if (const char* literal = cmark_node_get_literal(child)) out += literal;
                break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                out += ' ';
                break;
            default:
                // Emphasis, links and other containers add the text inside them, so a bold "Big",
                // a space and the code "x" read as "Big x". Raw inline HTML has no children and
                // adds nothing.
                appendText(child, out);
        }
    }
}

std::string textOf(cmark_node* node) {
    std::string out;
    appendText(node, out);
    // Trims spaces and tabs: for "  ab " first is 2 and the last kept index 3, so two characters
    // remain. Blank text must return early, as npos would spoil the arithmetic.
    const auto first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

// Searches depth first in document order, so a link wrapped in emphasis is found too.
cmark_node* firstLink(cmark_node* node) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        if (cmark_node_get_type(child) == CMARK_NODE_LINK) return child;
        if (cmark_node* inner = firstLink(child)) return inner;
    }
    return nullptr;
}

class Reader {
public:
    explicit Reader(std::string_view summaryPath) : m_summaryPath(summaryPath) {}

    // An entry for a link: its text and the page it names.
    SummaryEntry linked(cmark_node* link) const {
        SummaryEntry entry;
        entry.title = textOf(link);
        const char* url = cmark_node_get_url(link);
        std::string_view target = url ? url : "";
        // The query and fragment go before the decoding, so an encoded %23 in a file name survives
        // as part of it: "a%23b.md#top" names "a#b.md". A bare "#top" leaves nothing and becomes a
        // title without a path.
        target = target.substr(0, target.find_first_of("?#"));
        if (!target.empty() && !util::HasUrlScheme(target) && !target.starts_with("//") &&
            !target.starts_with('/'))
            entry.path = JoinPagePath(m_summaryPath, util::PercentDecode(target));
        return entry;
    }

    void list(cmark_node* listNode, std::vector<SummaryEntry>& out, std::size_t depth) const {
        // ReadSummary() starts at depth 1, so sixteen levels are read and a list on the
        // seventeenth adds nothing.
        if (depth > kMaxDepth) return;
        for (cmark_node* item = cmark_node_first_child(listNode); item;
             item = cmark_node_next(item)) {
            SummaryEntry entry;
            bool titled = false;
            for (cmark_node* block = cmark_node_first_child(item); block;
                 block = cmark_node_next(block)) {
                const auto type = cmark_node_get_type(block);
                if (type == CMARK_NODE_LIST) {
                    list(block, entry.children, depth + 1);
                } else if (!titled && type == CMARK_NODE_PARAGRAPH) {
                    titled = true;
                    if (cmark_node* link = firstLink(block)) {
                        entry = linked(link);
                    } else {
                        entry.title = textOf(block);
                    }
                }
            }
            // An item without a title is kept if it has children, so its nested chapters are not
            // lost.
            if (!entry.title.empty() || !entry.children.empty()) out.push_back(std::move(entry));
        }
    }

private:
    // A view, so the string given to the constructor must outlive the reader.
    std::string_view m_summaryPath;
};

}  // namespace

std::vector<SummaryEntry> ReadSummary(std::string_view markdown, std::string_view summaryPath) {
    NodePtr doc(cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_VALIDATE_UTF8));
    const Reader reader(summaryPath);
    std::vector<SummaryEntry> out;
    // The entries of the part a heading names go below it; the first heading
    // is the summary's own title.
    std::vector<SummaryEntry>* into = &out;
    // True for the very first block of whatever kind; a heading that follows an opening paragraph
    // therefore starts a part.
    bool first = true;
    for (cmark_node* block = cmark_node_first_child(doc.get()); block;
         block = cmark_node_next(block), first = false) {
        switch (cmark_node_get_type(block)) {
            case CMARK_NODE_HEADING:
                if (first) break;
                // Growing out may move its elements, so the pointer is taken afresh after the
                // push. Until the next heading, entries go into the children and out itself does
                // not grow. Heading levels are not compared: each later heading starts a new
                // top-level part.
                out.push_back({textOf(block), {}, {}});
                into = &out.back().children;
                break;
            case CMARK_NODE_PARAGRAPH:
                // Chapters before or after the list: links in a paragraph.
                for (cmark_node* child = cmark_node_first_child(block); child;
                     child = cmark_node_next(child))
                    if (cmark_node_get_type(child) == CMARK_NODE_LINK)
                        into->push_back(reader.linked(child));
                break;
            case CMARK_NODE_LIST:
                reader.list(block, *into, 1);
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace velto::platform::reader
