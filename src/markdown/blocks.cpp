// The block pass: one walk over the lines, deciding for each whether it
// belongs to code (never scanned for links), raw HTML (scanned for ids
// alone), or the text of a paragraph or heading. Containers are followed as
// far as links need: block quote markers are stripped, and list items set the
// indentation against which code blocks and fences are measured.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>

#include "markdown/page.hpp"
#include "markdown/scan_internal.hpp"

namespace velto::markdown {
namespace {

constexpr std::size_t kTab = 4;

struct Line {
    std::size_t start = 0;
    std::size_t end = 0;  // the line end is not included
};

// Lines end at LF, CR LF or a lone CR; a byte-order mark is not content.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t start = i;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        lines.push_back({start, i});
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size()) lines.push_back({start, text.size()});
    return lines;
}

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
    explicit BlockParser(std::string_view text) : m_text(text) {}

    void run(MarkdownOutline& outline) {
        for (const Line& line : splitLines(m_text)) takeLine(line, outline);
        closeParagraph();
        finish(outline);
    }

private:
    std::string_view m_text;
    Leaf m_leaf = Leaf::None;
    std::size_t m_leafDepth = 0;      // block quote depth of the open leaf
    std::size_t m_leafContainer = 0;  // list column of the open leaf
    Fence m_fence;
    int m_htmlKind = 0;
    std::size_t m_quoteDepth = 0;      // of the previous line
    std::vector<std::size_t> m_lists;  // content columns of open list items
    Block m_paragraph;
    std::vector<Block> m_blocks;
    ReferenceMap m_refs;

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

    void appendToParagraph(const Cursor& c) {
        if (m_leaf != Leaf::Paragraph) {
            m_leaf = Leaf::Paragraph;
            m_paragraph = Block{};
        } else {
            m_paragraph.content.push_back('\n');
        }
        Cursor text = c;
        text.skipBlanks();
        m_paragraph.segments.push_back({m_paragraph.content.size(), text.pos});
        m_paragraph.content.append(text.rest());
    }

    void closeParagraph() {
        if (m_leaf != Leaf::Paragraph) return;
        m_leaf = Leaf::None;
        Block block = std::move(m_paragraph);
        m_paragraph = Block{};
        const std::size_t used = takeReferenceDefinitions(block.content, m_refs);
        if (used == 0) {
            m_blocks.push_back(std::move(block));
            return;
        }
        if (used >= block.content.size()) return;
        Block rest;
        rest.heading = block.heading;
        rest.content = block.content.substr(used);
        for (std::size_t i = 0; i < block.segments.size(); ++i) {
            const Segment& s = block.segments[i];
            const std::size_t end = i + 1 < block.segments.size() ? block.segments[i + 1].content
                                                                  : block.content.size();
            if (end <= used) continue;
            if (s.content >= used)
                rest.segments.push_back({s.content - used, s.source});
            else
                rest.segments.push_back({0, s.source + (used - s.content)});
        }
        m_blocks.push_back(std::move(rest));
    }

    void addHeading(const Cursor& c) {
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
        block.content = std::string(content);
        block.segments.push_back({0, text.pos});
        m_blocks.push_back(std::move(block));
    }

    // A line that continues an open code or HTML block; false when the block
    // ended and the line is to be read afresh.
    bool continueLeaf(Cursor& c, std::size_t depth, MarkdownOutline& outline) {
        if (m_leaf == Leaf::Fence || m_leaf == Leaf::IndentedCode || m_leaf == Leaf::Html) {
            if (depth < m_leafDepth) {
                m_leaf = Leaf::None;
                return false;
            }
        }
        Cursor inner = c;
        const std::size_t indent = inner.column + inner.skipBlanks();
        const bool blank = inner.atEnd();
        switch (m_leaf) {
            case Leaf::Fence:
                if (!blank && indent < m_leafContainer) break;
                if (indent - m_leafContainer <= 3 && closesFence(inner.rest(), m_fence))
                    m_leaf = Leaf::None;
                return true;
            case Leaf::IndentedCode:
                if (blank || indent >= m_leafContainer + kTab) return true;
                break;
            case Leaf::Html:
                if (m_htmlKind >= 6 && blank) {
                    m_leaf = Leaf::None;
                    return true;
                }
                collectHtmlIds(c.rest(), outline.htmlIds);
                if (m_htmlKind < 6 && htmlBlockEnds(m_htmlKind, c.rest())) m_leaf = Leaf::None;
                return true;
            default:
                return false;
        }
        m_leaf = Leaf::None;
        return false;
    }

    void takeLine(const Line& line, MarkdownOutline& outline) {
        Cursor c{m_text, line.start, line.end};
        const bool inCode =
            m_leaf == Leaf::Fence || m_leaf == Leaf::IndentedCode || m_leaf == Leaf::Html;
        const std::size_t depth = takeQuoteMarkers(c, inCode ? m_leafDepth : SIZE_MAX);
        if (inCode && continueLeaf(c, depth, outline)) return;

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
        takeBlockStart(c, depth, outline);
    }

    void takeBlockStart(const Cursor& line, std::size_t depth, MarkdownOutline& outline) {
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
                m_leaf = Leaf::IndentedCode;
                m_leafDepth = depth;
                m_leafContainer = container;
                return;
            }
            const std::string_view rest = at.rest();
            if (auto fence = fenceOpening(rest)) {
                closeParagraph();
                m_leaf = Leaf::Fence;
                m_fence = *fence;
                m_leafDepth = depth;
                m_leafContainer = container;
                return;
            }
            if (isAtxHeading(rest)) {
                closeParagraph();
                while (at.peek() == '#') at.advance();
                return addHeading(at);
            }
            if (paragraph && depth == m_leafDepth && isSetextUnderline(rest)) {
                m_paragraph.heading = true;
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
                collectHtmlIds(rest, outline.htmlIds);
                m_htmlKind = *kind;
                m_leaf = Leaf::Html;
                m_leafDepth = depth;
                m_leafContainer = container;
                if (*kind < 6 && htmlBlockEnds(*kind, rest.substr(1))) m_leaf = Leaf::None;
                return;
            }
            if (!paragraph) m_leafDepth = depth;
            return appendToParagraph(at);
        }
    }

    void finish(MarkdownOutline& outline) {
        for (const Block& block : m_blocks) {
            auto spans = scanInlines(block.content, m_refs, outline.htmlIds);
            for (InlineSpan& span : spans) {
                if (span.kind != InlineSpan::Link && span.kind != InlineSpan::Image) continue;
                outline.links.push_back({span.kind == InlineSpan::Image,
                                         std::move(span.destination),
                                         sourceOffset(block, span.start)});
            }
            if (block.heading)
                outline.headings.push_back(
                    {plainText(block.content, spans), sourceOffset(block, 0)});
        }
        std::stable_sort(
            outline.links.begin(), outline.links.end(),
            [](const MarkdownLink& a, const MarkdownLink& b) { return a.offset < b.offset; });
    }
};

}  // namespace

std::size_t sourceOffset(const Block& block, std::size_t contentOffset) {
    auto after =
        std::upper_bound(block.segments.begin(), block.segments.end(), contentOffset,
                         [](std::size_t offset, const Segment& s) { return offset < s.content; });
    if (after == block.segments.begin()) return contentOffset;
    const Segment& s = *(after - 1);
    return s.source + (contentOffset - s.content);
}

MarkdownOutline scanMarkdown(std::string_view text) {
    MarkdownOutline outline;
    BlockParser(text).run(outline);
    return outline;
}

}  // namespace velto::markdown
