// The block pass: one walk over the lines, deciding for each whether it
// belongs to code (never scanned for links), raw HTML (scanned for ids
// alone), or the text of a paragraph or heading. Containers are followed as
// far as links need: block quote markers are stripped, and list items set the
// indentation against which code blocks and fences are measured.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>

#include "markdown/page.hpp"
#include "markdown/scan_internal.hpp"

namespace velto::markdown {
namespace {

constexpr std::size_t kTab = 4;
// Links a page holds before they are gathered in chunks (see flushLinks):
// over 32 MiB each, so that the allocator maps every chunk on its own and
// gives it back when it is freed.
constexpr std::size_t kLinkChunk = 1 << 18;

HtmlSource htmlSource(std::string_view element, std::string_view attribute) {
    if (element == "a") return HtmlSource::AHref;
    if (element == "img") return attribute == "src" ? HtmlSource::ImgSrc : HtmlSource::ImgSrcset;
    return attribute == "src" ? HtmlSource::SourceSrc : HtmlSource::SourceSrcset;
}

struct Line {
    std::size_t start = 0;
    std::size_t end = 0;  // the line end is not included
};

// Where lines end: the next LF and the next CR, each found with memchr and
// looked for again only once it is passed, so that the page is read once
// whatever its line ends.
class LineEnds {
public:
    explicit LineEnds(std::string_view text)
        : m_text(text), m_lf(next('\n', 0)), m_cr(next('\r', 0)) {}

    // The end of the line that starts at `from`.
    std::size_t from(std::size_t from) {
        if (m_lf < from) m_lf = next('\n', from);
        if (m_cr < from) m_cr = next('\r', from);
        return std::min(m_lf, m_cr);
    }

private:
    std::size_t next(char c, std::size_t from) const {
        const void* at = std::memchr(m_text.data() + from, c, m_text.size() - from);
        return at == nullptr ? m_text.size() : static_cast<const char*>(at) - m_text.data();
    }

    std::string_view m_text;
    std::size_t m_lf;
    std::size_t m_cr;
};

// A read position in one line: the byte and the visual column (tabs stop
// every four columns).
struct Cursor {
    std::string_view text;
    std::size_t pos;
    std::size_t end;
    std::size_t column = 0;

    bool atEnd() const { return pos >= end; }
    char peek(std::size_t ahead = 0) const { return pos + ahead < end ? text[pos + ahead] : '\0'; }
    void advance() {
        column = text[pos] == '\t' ? (column / kTab + 1) * kTab : column + 1;
        ++pos;
    }
    // Skip blanks and tabs; return the columns skipped.
    std::size_t skipBlanks() {
        const std::size_t from = column;
        while (!atEnd() && (peek() == ' ' || peek() == '\t')) advance();
        return column - from;
    }
    bool restBlank() const {
        for (std::size_t i = pos; i < end; ++i)
            if (text[i] != ' ' && text[i] != '\t') return false;
        return true;
    }
    std::string_view rest() const { return text.substr(pos, end - pos); }
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

enum class Leaf { None, Paragraph, Fence, IndentedCode, Html };

// The HTML block kinds by how they end: 1-5 at a line holding their closing
// text, 6 and 7 at a blank line.
struct HtmlStart {
    int kind = 0;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool containsNoCase(std::string_view text, std::string_view needle) {
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (startsWithNoCase(text.substr(i), needle)) return true;
    return false;
}

std::optional<int> htmlBlockStart(std::string_view rest, bool inParagraph) {
    static constexpr std::array<std::string_view, 4> kRaw = {"<script", "<pre", "<style",
                                                             "<textarea"};
    if (!rest.starts_with('<')) return std::nullopt;
    for (std::string_view tag : kRaw) {
        if (!startsWithNoCase(rest, tag)) continue;
        const char next = rest.size() > tag.size() ? rest[tag.size()] : '\0';
        if (next == '\0' || next == '>' || isBlank(next)) return 1;
    }
    if (rest.starts_with("<!--")) return 2;
    if (rest.starts_with("<?")) return 3;
    if (rest.starts_with("<![CDATA[")) return 5;
    if (rest.size() > 2 && rest[1] == '!' && std::isalpha(static_cast<unsigned char>(rest[2])))
        return 4;
    static const RE2 kBlockTag(
        "(?i)^</?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|"
        "colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|"
        "frameset|h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|"
        "noframes|ol|optgroup|option|p|param|search|section|summary|table|tbody|td|tfoot|th|"
        "thead|title|tr|track|ul)(?:[ \\t>]|/>|$)");
    const re2::StringPiece piece(rest.data(), rest.size());
    if (RE2::PartialMatch(piece, kBlockTag)) return 6;
    if (inParagraph) return std::nullopt;
    static const RE2 kLoneTag(
        "(?:<[A-Za-z][A-Za-z0-9-]*(?:\\s+[A-Za-z_:][A-Za-z0-9_.:-]*(?:\\s*=\\s*(?:[^\\s\"'=<>`]+|"
        "'[^']*'|\"[^\"]*\"))?)*\\s*/?>|</[A-Za-z][A-Za-z0-9-]*\\s*>)[ \\t]*");
    if (RE2::FullMatch(piece, kLoneTag)) return 7;
    return std::nullopt;
}

bool htmlBlockEnds(int kind, std::string_view line) {
    switch (kind) {
        case 1:
            return containsNoCase(line, "</script>") || containsNoCase(line, "</pre>") ||
                   containsNoCase(line, "</style>") || containsNoCase(line, "</textarea>");
        case 2:
            return line.find("-->") != std::string_view::npos;
        case 3:
            return line.find("?>") != std::string_view::npos;
        case 4:
            return line.find('>') != std::string_view::npos;
        case 5:
            return line.find("]]>") != std::string_view::npos;
        default:
            return false;
    }
}

// A run of three or more of `*`, `-` or `_`, blanks allowed between.
bool isThematicBreak(std::string_view rest) {
    char mark = 0;
    std::size_t count = 0;
    for (char c : rest) {
        if (isBlank(c)) continue;
        if (c != '*' && c != '-' && c != '_') return false;
        if (mark != 0 && c != mark) return false;
        mark = c;
        ++count;
    }
    return count >= 3;
}

bool isSetextUnderline(std::string_view rest) {
    if (rest.empty() || (rest[0] != '=' && rest[0] != '-')) return false;
    std::size_t i = rest.find_first_not_of(rest[0]);
    return i == std::string_view::npos ||
           rest.find_first_not_of(" \t", i) == std::string_view::npos;
}

struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

std::optional<Fence> fenceOpening(std::string_view rest) {
    if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
    const std::size_t length = std::min(rest.find_first_not_of(rest[0]), rest.size());
    if (length < 3) return std::nullopt;
    // A backtick fence's info string cannot hold a backtick (it would be a
    // code span instead).
    if (rest[0] == '`' && rest.find('`', length) != std::string_view::npos) return std::nullopt;
    return Fence{rest[0], length};
}

bool closesFence(std::string_view rest, const Fence& fence) {
    const std::size_t length = std::min(rest.find_first_not_of(fence.mark), rest.size());
    if (length < fence.length) return false;
    return rest.find_first_not_of(" \t", length) == std::string_view::npos;
}

// A list marker at the cursor: return the column where the item's content
// starts, having moved the cursor there.
std::optional<std::size_t> takeListMarker(Cursor& c, bool inParagraph) {
    Cursor probe = c;
    const char first = probe.peek();
    if (first == '-' || first == '+' || first == '*') {
        probe.advance();
    } else {
        std::size_t digits = 0;
        while (probe.peek() >= '0' && probe.peek() <= '9' && digits < 10) {
            probe.advance();
            ++digits;
        }
        if (digits == 0 || digits > 9 || (probe.peek() != '.' && probe.peek() != ')'))
            return std::nullopt;
        // Only an ordered list starting at 1 may interrupt a paragraph.
        if (inParagraph && c.rest().substr(0, digits) != "1") return std::nullopt;
        probe.advance();
    }
    if (!probe.atEnd() && !isBlank(probe.peek())) return std::nullopt;
    if (inParagraph && probe.restBlank()) return std::nullopt;
    const std::size_t markerEnd = probe.column;
    Cursor content = probe;
    const std::size_t blanks = content.skipBlanks();
    if (content.atEnd() || blanks > 4) {
        // An empty item, or one that starts with indented code: content
        // begins one blank after the marker.
        c = probe;
        if (!c.atEnd()) c.advance();
        return markerEnd + 1;
    }
    c = content;
    return content.column;
}

bool isAtxHeading(std::string_view rest) {
    std::size_t hashes = 0;
    while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
    if (hashes == 0 || hashes > 6) return false;
    return hashes == rest.size() || isBlank(rest[hashes]);
}

// Whether a line that is not indented enough to stay in its list item starts
// a block of its own rather than continuing the open paragraph lazily.
bool interruptsParagraph(Cursor at) {
    const std::string_view rest = at.rest();
    return fenceOpening(rest) || isAtxHeading(rest) || isThematicBreak(rest) ||
           takeListMarker(at, true) || htmlBlockStart(rest, true);
}

class BlockParser {
public:
    BlockParser(std::string_view text, Page& page) : m_text(text), m_page(page) {}

    void run(const ScanOptions& options) {
        if (options.frontMatter) m_page.frontMatter = findFrontMatter(m_text);
        const std::size_t from = m_page.frontMatter ? m_page.frontMatter->span.end : 0;
        // Lines end at LF, CR LF or a lone CR; a byte-order mark is not
        // content. They are taken as they are found, never gathered.
        LineEnds ends(m_text);
        std::size_t i = m_text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        while (i < m_text.size()) {
            const std::size_t end = ends.from(i);
            m_lineStarts.push_back(i);
            if (i >= from) takeLine({i, end});
            if (end == m_text.size()) break;
            i = end + ((m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n')
                           ? 2
                           : 1);
        }
        closeParagraph();
        closeLeaf();
        finish();
    }

private:
    std::string_view m_text;
    Page& m_page;
    std::vector<std::size_t> m_lineStarts;
    Leaf m_leaf = Leaf::None;
    std::size_t m_leafDepth = 0;      // block quote depth of the open leaf
    std::size_t m_leafContainer = 0;  // list column of the open leaf
    Fence m_fence;
    int m_htmlKind = 0;
    Span m_code;                       // of the open code block, so far
    Block m_html;                      // the text of the open HTML block
    std::size_t m_quoteDepth = 0;      // of the previous line
    std::vector<std::size_t> m_lists;  // content columns of open list items
    Block m_paragraph;
    std::string m_buffer;  // the content of a block that is not one run of the page
    std::vector<Block> m_blocks;
    std::vector<Block> m_htmlBlocks;
    ReferenceMap m_refs;
    std::vector<Link> m_links;                // of the block being scanned
    std::vector<std::vector<Link>> m_chunks;  // links past the first kLinkChunk

    std::size_t lineOf(std::size_t offset) const {
        const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
        return after == m_lineStarts.begin()
                   ? 1
                   : static_cast<std::size_t>(after - m_lineStarts.begin());
    }

    // Strip up to `most` block quote markers; return how many there were.
    static std::size_t takeQuoteMarkers(Cursor& c, std::size_t most) {
        std::size_t depth = 0;
        while (depth < most) {
            Cursor probe = c;
            const std::size_t start = probe.column;
            while (probe.peek() == ' ' && probe.column - start < 3) probe.advance();
            if (probe.peek() != '>') break;
            probe.advance();
            if (isBlank(probe.peek())) probe.advance();
            c = probe;
            ++depth;
        }
        return depth;
    }

    static void appendLine(Block& block, const Cursor& text) {
        if (block.segments.empty()) {
            block.segments.push_back({0, text.pos});
            block.size = text.end - text.pos;
            return;
        }
        const Segment& last = block.segments.back();
        const std::size_t lastEnd = last.source + (block.size - last.content);
        // The joining "\n" is the page's own line end: the same segment
        // goes on.
        if (text.pos != lastEnd + 1 || text.text[lastEnd] != '\n')
            block.segments.push_back({block.size + 1, text.pos});
        block.size += 1 + (text.end - text.pos);
    }

    void appendToParagraph(const Cursor& c) {
        if (m_leaf != Leaf::Paragraph) {
            m_leaf = Leaf::Paragraph;
            m_paragraph = Block{};
        }
        Cursor text = c;
        text.skipBlanks();
        appendLine(m_paragraph, text);
    }

    // Open a code or HTML block whose first line starts at `at`.
    void openLeaf(Leaf leaf, std::size_t depth, std::size_t container, const Cursor& at) {
        m_leaf = leaf;
        m_leafDepth = depth;
        m_leafContainer = container;
        m_code = {at.pos, at.end};
        if (leaf == Leaf::Html) {
            m_html = Block{};
            appendLine(m_html, at);
        }
    }

    // The open code or HTML block ends.
    void closeLeaf() {
        if (m_leaf == Leaf::Fence || m_leaf == Leaf::IndentedCode)
            m_page.code.push_back(
                {m_leaf == Leaf::Fence ? CodeKind::Fenced : CodeKind::Indented, m_code});
        if (m_leaf == Leaf::Html) m_htmlBlocks.push_back(std::move(m_html));
        if (m_leaf != Leaf::Paragraph) m_leaf = Leaf::None;
    }

    void closeParagraph() {
        if (m_leaf != Leaf::Paragraph) return;
        m_leaf = Leaf::None;
        Block block = std::move(m_paragraph);
        m_paragraph = Block{};
        const std::size_t known = m_refs.definitions.size();
        // A definition starts with "[" (the leading blanks are gone), so
        // most paragraphs need not be put together here.
        const std::size_t used =
            m_text[block.segments.front().source] == '['
                ? takeReferenceDefinitions(blockContent(m_text, block, m_buffer), m_refs)
                : 0;
        for (std::size_t i = known; i < m_refs.definitions.size(); ++i) {
            Definition& d = m_refs.definitions[i];
            d.span = sourceSpan(block, d.span);
            d.destination = sourceSpan(block, d.destination);
            d.path = sourceSpan(block, d.path);
            if (!d.title.empty()) d.title = sourceSpan(block, d.title);
        }
        if (used == 0) return addBlock(std::move(block));
        if (used >= block.size) return;
        Block rest;
        rest.heading = block.heading;
        rest.level = block.level;
        rest.span = block.span;
        rest.size = block.size - used;
        for (std::size_t i = 0; i < block.segments.size(); ++i) {
            const Segment& s = block.segments[i];
            const std::size_t end =
                i + 1 < block.segments.size() ? block.segments[i + 1].content : block.size;
            if (end <= used) continue;
            if (s.content >= used)
                rest.segments.push_back({s.content - used, s.source});
            else
                rest.segments.push_back({0, s.source + (used - s.content)});
        }
        addBlock(std::move(rest));
    }

    void addBlock(Block block) { m_blocks.push_back(std::move(block)); }

    void addHeading(const Cursor& c, std::size_t markStart, int level) {
        Cursor text = c;
        text.skipBlanks();
        std::string_view content = text.rest();
        // An optional closing run of '#' preceded by a blank goes.
        while (!content.empty() && isBlank(content.back())) content.remove_suffix(1);
        std::size_t hashes = content.size();
        while (hashes > 0 && content[hashes - 1] == '#') --hashes;
        if (hashes == 0)
            content = content.substr(0, 0);
        else if (hashes < content.size() && isBlank(content[hashes - 1]))
            content = content.substr(0, hashes);
        while (!content.empty() && isBlank(content.back())) content.remove_suffix(1);
        Block block;
        block.heading = true;
        block.level = level;
        block.span = {markStart, c.end};
        block.size = content.size();
        block.segments.push_back({0, text.pos});
        m_blocks.push_back(std::move(block));
    }

    // A line that continues an open code or HTML block; false when the block
    // ended and the line is to be read afresh.
    bool continueLeaf(Cursor& c, std::size_t depth) {
        if (depth < m_leafDepth) {
            closeLeaf();
            return false;
        }
        Cursor inner = c;
        const std::size_t indent = inner.column + inner.skipBlanks();
        const bool blank = inner.atEnd();
        switch (m_leaf) {
            case Leaf::Fence:
                if (!blank && indent < m_leafContainer) break;
                m_code.end = c.end;
                if (indent - m_leafContainer <= 3 && closesFence(inner.rest(), m_fence))
                    closeLeaf();
                return true;
            case Leaf::IndentedCode:
                if (blank) return true;
                if (indent < m_leafContainer + kTab) break;
                m_code.end = c.end;
                return true;
            case Leaf::Html:
                if (m_htmlKind >= 6 && blank) {
                    closeLeaf();
                    return true;
                }
                collectHtmlIds(c.rest(), m_page.htmlIds);
                appendLine(m_html, c);
                if (m_htmlKind < 6 && htmlBlockEnds(m_htmlKind, c.rest())) closeLeaf();
                return true;
            default:
                return false;
        }
        closeLeaf();
        return false;
    }

    void takeLine(const Line& line) {
        Cursor c{m_text, line.start, line.end};
        const bool inCode =
            m_leaf == Leaf::Fence || m_leaf == Leaf::IndentedCode || m_leaf == Leaf::Html;
        const std::size_t depth = takeQuoteMarkers(c, inCode ? m_leafDepth : SIZE_MAX);
        if (inCode && continueLeaf(c, depth)) return;

        if (c.restBlank()) {
            closeParagraph();
            m_quoteDepth = depth;
            return;
        }
        const bool lazyCandidate = m_leaf == Leaf::Paragraph;
        if (depth != m_quoteDepth) {
            m_lists.clear();
            if (!(lazyCandidate && depth < m_leafDepth)) closeParagraph();
        }
        m_quoteDepth = depth;
        takeBlockStart(c, depth);
    }

    void takeBlockStart(const Cursor& line, std::size_t depth) {
        Cursor at = line;
        at.skipBlanks();
        std::size_t keep = m_lists.size();
        while (keep > 0 && at.column < m_lists[keep - 1]) --keep;
        if (m_leaf == Leaf::Paragraph && keep < m_lists.size() && !interruptsParagraph(at))
            return appendToParagraph(at);
        m_lists.resize(keep);
        for (;;) {
            const std::size_t container = m_lists.empty() ? 0 : m_lists.back();
            const bool paragraph = m_leaf == Leaf::Paragraph;
            if (at.column >= container + kTab) {
                if (paragraph) return appendToParagraph(at);
                return openLeaf(Leaf::IndentedCode, depth, container, at);
            }
            const std::string_view rest = at.rest();
            if (auto fence = fenceOpening(rest)) {
                closeParagraph();
                m_fence = *fence;
                return openLeaf(Leaf::Fence, depth, container, at);
            }
            if (isAtxHeading(rest)) {
                closeParagraph();
                const std::size_t markStart = at.pos;
                int level = 0;
                for (; at.peek() == '#'; ++level) at.advance();
                return addHeading(at, markStart, level);
            }
            if (paragraph && depth == m_leafDepth && isSetextUnderline(rest)) {
                m_paragraph.heading = true;
                m_paragraph.level = rest[0] == '=' ? 1 : 2;
                m_paragraph.span = {kNone, at.end};
                return closeParagraph();
            }
            if (isThematicBreak(rest)) return closeParagraph();
            if (auto column = takeListMarker(at, paragraph)) {
                closeParagraph();
                m_lists.push_back(*column);
                if (at.atEnd()) return;
                at.skipBlanks();
                continue;
            }
            if (auto kind = htmlBlockStart(rest, paragraph)) {
                closeParagraph();
                collectHtmlIds(rest, m_page.htmlIds);
                m_htmlKind = *kind;
                openLeaf(Leaf::Html, depth, container, at);
                if (*kind < 6 && htmlBlockEnds(*kind, rest.substr(1))) closeLeaf();
                return;
            }
            if (!paragraph) m_leafDepth = depth;
            return appendToParagraph(at);
        }
    }

    // The scan's decoded texts are moved into the link, never copied.
    void addLink(const Block& block, std::string_view content, InlineSpan& span) {
        Link link;
        link.image = span.kind == InlineSpan::Image;
        link.span = sourceSpan(block, {span.start, span.end});
        link.form = span.form;
        link.target = std::move(span.destination);
        if (span.definition != kNone) {
            const Definition& d = m_refs.definitions[span.definition];
            link.definition = span.definition;
            link.destination = d.destination;
            link.path = d.path;
            link.angled = d.angled;
            link.title = d.title;
            link.titleText = d.titleText;
        } else {
            link.destination = sourceSpan(block, span.destinationSpan);
            const std::string_view raw = content.substr(
                span.destinationSpan.begin, span.destinationSpan.end - span.destinationSpan.begin);
            link.path = {link.destination.begin, link.destination.begin + pathEnd(raw)};
            link.angled = span.angled;
            if (!span.title.empty()) link.title = sourceSpan(block, span.title);
            link.titleText = std::move(span.titleText);
        }
        m_links.push_back(std::move(link));
    }

    void addAutolink(const Block& block, std::string_view content, const InlineSpan& span) {
        Link link;
        link.form = LinkForm::Autolink;
        link.span = sourceSpan(block, {span.start, span.end});
        link.destination = sourceSpan(block, {span.innerStart, span.innerEnd});
        link.path = link.destination;
        link.target = content.substr(span.innerStart, span.innerEnd - span.innerStart);
        // An address without a scheme is a mail address.
        if (link.target.find(':') == std::string::npos) link.target = "mailto:" + link.target;
        m_links.push_back(std::move(link));
    }

    void addHtmlLinks(const Block& block, std::string_view content, std::vector<HtmlLink>& found) {
        for (HtmlLink& html : found) {
            Link link;
            link.form = LinkForm::Html;
            link.image = html.element != "a";
            link.span = sourceSpan(block, html.tag);
            link.destination = sourceSpan(block, html.value);
            const std::string_view raw =
                content.substr(html.value.begin, html.value.end - html.value.begin);
            link.path = {link.destination.begin, link.destination.begin + pathEnd(raw)};
            link.target = std::move(html.target);
            link.html = htmlSource(html.element, html.attribute);
            m_links.push_back(std::move(link));
        }
    }

    // The links of the block just scanned go to the page in order. A page
    // of millions of links is gathered in chunks of a fixed size and moved
    // into a vector of the exact size once, so that it is never held twice
    // over while a vector grows.
    void flushLinks() {
        auto before = [](const Link& a, const Link& b) { return a.span.begin < b.span.begin; };
        if (!std::is_sorted(m_links.begin(), m_links.end(), before))
            std::stable_sort(m_links.begin(), m_links.end(), before);
        for (Link& link : m_links) {
            std::vector<Link>& into = m_chunks.empty() && m_page.links.size() < kLinkChunk
                                          ? m_page.links
                                          : chunkWithRoom();
            into.push_back(std::move(link));
        }
        m_links.clear();
    }

    std::vector<Link>& chunkWithRoom() {
        if (m_chunks.empty() || m_chunks.back().size() == kLinkChunk) {
            m_chunks.emplace_back();
            m_chunks.back().reserve(kLinkChunk);
        }
        return m_chunks.back();
    }

    void gatherLinks() {
        if (m_chunks.empty()) return;
        std::size_t total = m_page.links.size();
        for (const std::vector<Link>& chunk : m_chunks) total += chunk.size();
        std::vector<Link> all;
        all.reserve(total);
        const auto take = [&all](std::vector<Link>& from) {
            std::move(from.begin(), from.end(), std::back_inserter(all));
            std::vector<Link>().swap(from);
        };
        take(m_page.links);
        for (std::vector<Link>& chunk : m_chunks) take(chunk);
        m_chunks.clear();
        m_page.links = std::move(all);
    }

    void scanBlock(const Block& block) {
        const std::string_view content = blockContent(m_text, block, m_buffer);
        Inlines inlines = scanInlines(content, m_refs, m_page.htmlIds);
        for (InlineSpan& span : inlines.spans) {
            switch (span.kind) {
                case InlineSpan::Link:
                case InlineSpan::Image:
                    addLink(block, content, span);
                    break;
                case InlineSpan::Autolink:
                    addAutolink(block, content, span);
                    break;
                case InlineSpan::Code:
                case InlineSpan::Comment:
                    m_page.code.push_back(
                        {span.kind == InlineSpan::Code ? CodeKind::Span : CodeKind::Comment,
                         sourceSpan(block, {span.start, span.end})});
                    break;
                case InlineSpan::Html:
                    break;
            }
        }
        addHtmlLinks(block, content, inlines.htmlLinks);
        if (block.heading) {
            Heading heading;
            heading.level = block.level;
            heading.text = plainText(content, inlines.spans);
            heading.offset = sourceOffset(block, 0);
            heading.span = block.span;
            if (heading.span.begin == kNone) heading.span.begin = heading.offset;
            heading.line = lineOf(heading.offset);
            m_page.headings.push_back(std::move(heading));
        }
    }

    void scanHtml(const Block& block) {
        std::vector<HtmlLink> links;
        std::vector<Span> comments;
        const std::string_view content = blockContent(m_text, block, m_buffer);
        scanHtmlBlock(content, links, comments);
        addHtmlLinks(block, content, links);
        for (const Span& comment : comments)
            m_page.code.push_back({CodeKind::Comment, sourceSpan(block, comment)});
    }

    void finish() {
        // Blocks never overlap, so taking both kinds in page order and
        // each block's links in order gives the page's links in order.
        auto html = m_htmlBlocks.begin();
        const auto start = [](const Block& b) { return b.segments.front().source; };
        for (const Block& block : m_blocks) {
            for (; html != m_htmlBlocks.end() && start(*html) < start(block); ++html) {
                scanHtml(*html);
                flushLinks();
            }
            scanBlock(block);
            flushLinks();
        }
        for (; html != m_htmlBlocks.end(); ++html) {
            scanHtml(*html);
            flushLinks();
        }
        gatherLinks();
        m_page.definitions = std::move(m_refs.definitions);
        // Both come in order, or mostly so; sorting what is sorted would
        // cost a page of many links more than scanning it did.
        auto linkBefore = [](const Link& a, const Link& b) { return a.span.begin < b.span.begin; };
        if (!std::is_sorted(m_page.links.begin(), m_page.links.end(), linkBefore))
            std::stable_sort(m_page.links.begin(), m_page.links.end(), linkBefore);
        auto codeBefore = [](const Code& a, const Code& b) { return a.span.begin < b.span.begin; };
        if (!std::is_sorted(m_page.code.begin(), m_page.code.end(), codeBefore))
            std::stable_sort(m_page.code.begin(), m_page.code.end(), codeBefore);
    }
};

}  // namespace

std::string_view blockContent(std::string_view text, const Block& block, std::string& buffer) {
    if (block.segments.empty()) return {};
    if (block.segments.size() == 1) return text.substr(block.segments.front().source, block.size);
    buffer.clear();
    buffer.reserve(block.size);
    for (std::size_t i = 0; i < block.segments.size(); ++i) {
        const Segment& s = block.segments[i];
        const bool last = i + 1 == block.segments.size();
        const std::size_t end = last ? block.size : block.segments[i + 1].content - 1;
        buffer.append(text.substr(s.source, end - s.content));
        if (!last) buffer.push_back('\n');
    }
    return buffer;
}

std::size_t sourceOffset(const Block& block, std::size_t contentOffset) {
    auto after =
        std::upper_bound(block.segments.begin(), block.segments.end(), contentOffset,
                         [](std::size_t offset, const Segment& s) { return offset < s.content; });
    if (after == block.segments.begin()) return contentOffset;
    const Segment& s = *(after - 1);
    return s.source + (contentOffset - s.content);
}

Span sourceSpan(const Block& block, Span content) {
    const std::size_t begin = sourceOffset(block, content.begin);
    if (content.empty()) return {begin, begin};
    return {begin, sourceOffset(block, content.end - 1) + 1};
}

std::string_view Link::element() const {
    switch (html) {
        case HtmlSource::None:
            return {};
        case HtmlSource::AHref:
            return "a";
        case HtmlSource::ImgSrc:
        case HtmlSource::ImgSrcset:
            return "img";
        case HtmlSource::SourceSrc:
        case HtmlSource::SourceSrcset:
            return "source";
    }
    return {};
}

std::string_view Link::attribute() const {
    switch (html) {
        case HtmlSource::None:
            return {};
        case HtmlSource::AHref:
            return "href";
        case HtmlSource::ImgSrc:
        case HtmlSource::SourceSrc:
            return "src";
        case HtmlSource::ImgSrcset:
        case HtmlSource::SourceSrcset:
            return "srcset";
    }
    return {};
}

bool Page::inCode(std::size_t offset) const {
    auto after = std::upper_bound(code.begin(), code.end(), offset,
                                  [](std::size_t at, const Code& c) { return at < c.span.begin; });
    return after != code.begin() && (after - 1)->span.contains(offset);
}

Page scanPage(std::string_view text, const ScanOptions& options) {
    Page page;
    BlockParser(text, page).run(options);
    return page;
}

}  // namespace velto::markdown
