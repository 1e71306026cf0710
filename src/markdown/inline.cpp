// The inline pass: code spans, autolinks and raw HTML first hide what they
// hold, then brackets are matched from a stack, innermost first, the way
// readers' renderers match them. Every search that could run ahead of the
// scan remembers what it saw, so that no byte is read over and over: a
// failed search for a code span's closer, an HTML comment's end or a link
// destination's closing parenthesis is not repeated for the next opener.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <optional>

#include "markdown/scan_internal.hpp"
#include "util/utf8.hpp"

namespace velto::markdown {
namespace {

// Turns a stretch of Markdown text into spans for code, autolinks, raw HTML, links and images, and
// turns such spans back into the words a reader sees. scanInlines walks the text from left to
// right; step hands a markup byte to a helper, which may record a span and returns the offset to
// go on from. A closing bracket pops the latest opener and tries an inline destination first, then
// the reference definitions. The spans come back sorted by start, and plainText needs that order
// because emitPlain and its recursive calls share one cursor.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A byte a destination written without angle brackets may hold.
bool isDestinationByte(char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative and end the destination.
    // As unsigned values they pass, while space, control bytes and 0x7F do not.
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7F;
}

// Latin-1 makes RE2 take each byte as one character. Under its default of UTF-8, a byte that is
// not valid UTF-8 could keep a tag from matching.
RE2::Options latin1() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return options;
}

// A raw HTML tag at the start of the text: an opening tag with attributes,
// or a closing tag.
const RE2& htmlTagPattern() {
    // Compiled on the first call and then reused. A quoted attribute value may hold ">" without
    // ending the tag, and each attribute needs white space before it.
    static const RE2 re(
        "(?:<[A-Za-z][A-Za-z0-9-]*(?:\\s+[A-Za-z_:][A-Za-z0-9_.:-]*(?:\\s*=\\s*(?:[^\\s\"'=<>`]+|"
        "'[^']*'|\"[^\"]*\"))?)*\\s*/?>|</[A-Za-z][A-Za-z0-9-]*\\s*>)",
        latin1());
    return re;
}

// Where a search for `needle` from some offset found nothing, no later
// search can find anything either.
class ForwardSearch {
public:
    explicit ForwardSearch(std::string_view needle) : m_needle(needle) {}
    std::size_t find(std::string_view s, std::size_t from) {
        // A miss from offset 40 makes a later call from 60 return at once, while a call from 10
        // still searches. This holds only while every call on one object passes the same text.
        if (from >= m_missingFrom) return std::string_view::npos;
        const std::size_t at = s.find(m_needle, from);
        if (at == std::string_view::npos) m_missingFrom = from;
        return at;
    }

private:
    std::string_view m_needle;
    std::size_t m_missingFrom = std::string_view::npos;
};

// The spans are offsets into the scanned text. `title` includes its delimiters while `titleText`
// does not, and `end` is the offset just past the closing parenthesis.
struct Tail {
    std::string destination;
    Span destinationSpan;
    bool angled = false;
    Span title;
    std::string titleText;
    std::size_t end = 0;
};

// The bytes that `InlineScanner::step` does more with than pass.
constexpr std::array<bool, 256> kStartsMarkup = [] {
    // This table must list each byte that `step` tests for. One left out would be passed over as
    // text by `run` and never reach its handler.
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("\\`<![]")) table[c] = true;
    return table;
}();

// Works on one text and is run once. It keeps a view of the text and references to the definitions
// and the id list, so all three must outlive it.
class InlineScanner {
public:
    InlineScanner(std::string_view s, const ReferenceMap& refs, std::vector<std::string>& ids)
        : m_s(s), m_refs(refs), m_ids(ids) {}

    Inlines run() {
        std::size_t i = 0;
        const std::size_t n = m_s.size();
        while (i < n) {
            // Most bytes are text: pass them without asking what they start.
            while (i < n && !kStartsMarkup[static_cast<unsigned char>(m_s[i])]) ++i;
            // Each path through `step` returns an offset greater than `i`; the loop relies on that
            // to end.
            if (i < n) i = step(i);
        }
        // A link is recorded at its closing bracket, after whatever its text holds. In "[a
        // `b`](c)" the code span at 3 is recorded before the link at 0, so nesting puts the list
        // out of order.
        auto before = [](const InlineSpan& a, const InlineSpan& b) { return a.start < b.start; };
        if (!std::is_sorted(m_spans.begin(), m_spans.end(), before))
            std::stable_sort(m_spans.begin(), m_spans.end(), before);
        return {std::move(m_spans), std::move(m_htmlLinks)};
    }

private:
    // For an image `pos` is the "!", one byte before the bracket. `time` is the clock when the
    // bracket was seen, which tells whether a link has formed since.
    struct Opener {
        std::size_t pos;
        bool image;
        std::size_t time;
    };

    std::string_view m_s;
    const ReferenceMap& m_refs;
    std::vector<std::string>& m_ids;
    std::vector<InlineSpan> m_spans;
    std::vector<HtmlLink> m_htmlLinks;
    std::vector<Opener> m_openers;
    std::size_t m_clock = 0;     // advances each time a link forms
    std::size_t m_lastLink = 0;  // openers older than this are inactive

    // Backtick runs by length, with the next one to consider for each.
    bool m_runsKnown = false;
    std::unordered_map<std::size_t, std::pair<std::vector<std::size_t>, std::size_t>> m_runs;

    // Each closer has its own search, since a miss for one says nothing about the others.
    ForwardSearch m_commentEnd{"-->"};
    ForwardSearch m_processingEnd{"?>"};
    ForwardSearch m_cdataEnd{"]]>"};
    ForwardSearch m_declarationEnd{">"};

    // The run of destination bytes being looked at, and for each position in
    // it the first ')' that closes more parentheses than were opened.
    std::size_t m_regionFrom = 0;
    // Both bounds start at zero, so the first destination always falls outside the run and gets
    // measured.
    std::size_t m_regionEnd = 0;
    std::vector<std::uint32_t> m_close;  // region-relative; kNone when none
    std::vector<std::int32_t> m_depth;   // parenthesis depth before each position
    // Inside the class this hides the wider kNone of the namespace. `lookUp` and `closeBracket`
    // both use this one, so a result of `lookUp` must not be compared with the other outside the
    // class.
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Reading past the end gives a zero byte, so callers can look ahead without checking bounds
    // first.
    char at(std::size_t i) const { return i < m_s.size() ? m_s[i] : '\0'; }

    std::size_t step(std::size_t i) {
        const char c = m_s[i];
        // Both bytes are passed together, so an escaped bracket, backtick or "<" never reaches its
        // handler.
        if (c == '\\' && isAsciiPunct(at(i + 1))) return i + 2;
        if (c == '`') return codeSpan(i);
        if (c == '<') {
            // Neither helper records anything when it declines, so the "<" can simply be passed as
            // text.
            if (auto end = autolink(i)) return *end;
            if (auto end = rawHtml(i)) return *end;
            return i + 1;
        }
        if (c == '!' && at(i + 1) == '[') {
            m_openers.push_back({i, true, m_clock});
            // Both bytes are taken here; otherwise the "[" would be pushed a second time as the
            // opener of a link.
            return i + 2;
        }
        if (c == '[') {
            m_openers.push_back({i, false, m_clock});
            return i + 1;
        }
        if (c == ']') return closeBracket(i);
        return i + 1;
    }

    // Lists the start of each backtick run under its exact length. Backslashes are ignored,
    // because inside a code span they are plain text and cannot stop a run from closing it.
    void indexRuns() {
        m_runsKnown = true;
        for (std::size_t i = 0; i < m_s.size();) {
            if (m_s[i] != '`') {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < m_s.size() && m_s[j] == '`') ++j;
            m_runs[j - i].first.push_back(i);
            i = j;
        }
    }

    std::size_t codeSpan(std::size_t i) {
        if (!m_runsKnown) indexRuns();
        std::size_t end = i;
        while (end < m_s.size() && m_s[end] == '`') ++end;
        // The cursor for a length only moves forward, which is right because the scan never goes
        // back. A length that was not indexed gets an empty list here and so finds no closer.
        auto& [starts, next] = m_runs[end - i];
        while (next < starts.size() && starts[next] < end) ++next;
        // The whole run is passed, so three backticks without a closer are not tried again as two.
        if (next == starts.size()) return end;  // no closer: the backticks are text
        const std::size_t closer = starts[next];
        const std::size_t length = end - i;
        // In "``a`b``" the opener ends at 2, the single backtick at 3 is no match, and the run at
        // 5 closes: the span is 0 to 7 and its inside 2 to 5.
        m_spans.push_back({.kind = InlineSpan::Code,
                           .start = i,
                           .end = closer + length,
                           .innerStart = end,
                           .innerEnd = closer});
        return closer + length;
    }

    std::optional<std::size_t> autolink(std::size_t i) {
        std::size_t j = i + 1;
        while (j < m_s.size() && m_s[j] != '>' && m_s[j] != '<' && isDestinationByte(m_s[j])) ++j;
        // The loop above also stops at "<", so a long row of unclosed openers is not read to its
        // end again for each one.
        if (at(j) != '>') return std::nullopt;
        const std::string_view inner = m_s.substr(i + 1, j - i - 1);
        const std::size_t colon = inner.find(':');
        // The scheme must be 2 to 32 characters long: "a:b" has its colon at 1 and is refused,
        // "ab:c" has it at 2 and passes. The lower bound also makes sure that `inner[0]` exists.
        bool uri = colon != std::string_view::npos && colon >= 2 && colon <= 32 &&
                   std::isalpha(static_cast<unsigned char>(inner[0]));
        for (std::size_t k = 1; uri && k < colon; ++k) {
            const char c = inner[k];
            uri = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
        }
        // Text with a colon is never taken as an email address, even when its scheme was refused.
        const bool email = !uri && inner.find('@') != std::string_view::npos &&
                           inner.find(':') == std::string_view::npos;
        if (!uri && !email) return std::nullopt;
        m_spans.push_back({.kind = InlineSpan::Autolink,
                           .start = i,
                           .end = j + 1,
                           .innerStart = i + 1,
                           .innerEnd = j});
        return j + 1;
    }

    std::optional<std::size_t> rawHtml(std::size_t i) {
        std::size_t end = std::string_view::npos;
        const std::string_view rest = m_s.substr(i);
        InlineSpan::Kind kind = InlineSpan::Html;
        if (rest.starts_with("<!--")) {
            kind = InlineSpan::Comment;
            // The search starts after the four opening bytes, so the dashes of the opening cannot
            // serve as part of the closer.
            const std::size_t close = m_commentEnd.find(m_s, i + 4);
            if (close != std::string_view::npos) end = close + 3;
        } else if (rest.starts_with("<?")) {
            const std::size_t close = m_processingEnd.find(m_s, i + 2);
            if (close != std::string_view::npos) end = close + 2;
        } else if (rest.starts_with("<![CDATA[")) {
            const std::size_t close = m_cdataEnd.find(m_s, i + 9);
            if (close != std::string_view::npos) end = close + 3;
        } else if (rest.size() > 2 && rest[1] == '!' &&
                   std::isalpha(static_cast<unsigned char>(rest[2]))) {
            const std::size_t close = m_declarationEnd.find(m_s, i + 2);
            if (close != std::string_view::npos) end = close + 1;
        } else {
            if (const std::size_t length = htmlTagLength(m_s, i)) {
                end = i + length;
                // Ids and links are gathered from tags alone; what looks like a tag inside a
                // comment, a processing instruction or CDATA adds nothing.
                collectHtmlIds(m_s.substr(i, length), m_ids);
                findTagLinks(m_s.substr(i, length), i, m_htmlLinks);
            }
        }
        if (end == std::string_view::npos) return std::nullopt;
        m_spans.push_back({.kind = kind, .start = i, .end = end, .innerStart = i, .innerEnd = end});
        return end;
    }

    // Prepare the run of destination bytes that starts at `from`.
    void measureRegion(std::size_t from) {
        m_regionFrom = from;
        m_regionEnd = from;
        while (m_regionEnd < m_s.size() && isDestinationByte(m_s[m_regionEnd])) ++m_regionEnd;
        const std::size_t n = m_regionEnd - from;
        // One entry more than there are bytes: the last holds the depth after the whole run, which
        // `rawDestinationEnd` compares against.
        m_depth.assign(n + 1, 0);
        for (std::size_t k = 0; k < n; ++k) {
            const char c = m_s[from + k];
            // For "a(b)c)" the depths come out as 0, 0, 1, 1, 0, 0, -1.
            int delta = c == '(' ? 1 : c == ')' ? -1 : 0;
            if (c == '\\' && k + 1 < n && isAsciiPunct(m_s[from + k + 1])) {
                // An escaped parenthesis neither opens nor closes.
                m_depth[k + 1] = m_depth[k];
                ++k;
                delta = 0;
            }
            m_depth[k + 1] = m_depth[k] + delta;
        }
        // Right to left: nextAt[d] is the nearest later index whose depth is d.
        std::vector<std::uint32_t> nextAt(2 * n + 3, kNone);
        const auto slot = [n](std::int32_t depth) {
            // Depths lie between -n and n, and the lookup below asks for one less. Adding n + 1
            // maps that range to 0 through 2n + 1, inside the table.
            return static_cast<std::size_t>(depth + static_cast<std::int32_t>(n) + 1);
        };
        m_close.assign(n, kNone);
        for (std::size_t k = n; k-- > 0;) {
            // Index k + 1 is stored before the lookup, so a ")" at k itself is found. Depth
            // changes by at most one per byte, so the first drop below the depth at k is made by
            // the ")" at j - 1. In "a(b)c)", position 0 looks for depth -1, finds it at 6 and gets
            // closer 5; position 2 looks for 0, finds it at 4 and gets 3.
            nextAt[slot(m_depth[k + 1])] = static_cast<std::uint32_t>(k + 1);
            const std::uint32_t j = nextAt[slot(m_depth[k] - 1)];
            if (j != kNone) m_close[k] = j - 1;
        }
    }

    // A destination written without angle brackets, starting at `from`:
    // return where it ends, or nothing when its parentheses do not balance.
    std::optional<std::size_t> rawDestinationEnd(std::size_t from) {
        // A later destination inside the same run reuses the stored answers. That works although
        // the run began earlier, because depths are compared with the depth at `from`, not with
        // zero.
        if (from < m_regionFrom || from >= m_regionEnd) measureRegion(from);
        // The measured run is empty, at the end of the text or before a byte no destination holds.
        // The destination is then empty, which is not a failure.
        if (from == m_regionEnd) return from;
        const std::size_t k = from - m_regionFrom;
        if (m_close[k] != kNone) return m_regionFrom + m_close[k];
        // With no unmatched ")" the destination would reach the end of the run. A different depth
        // there means that a "(" is still open, as in "a(b", where the depth goes from 0 to 1.
        if (m_depth[m_regionEnd - m_regionFrom] != m_depth[k]) return std::nullopt;
        return m_regionEnd;
    }

    // What follows "](": destination, optional title, ")".
    std::optional<Tail> inlineTail(std::size_t i) {
        i = skipSpaceAndOneLineEnd(m_s, i);
        Tail tail;
        if (at(i) == '<') {
            std::size_t j = i + 1;
            while (j < m_s.size() && m_s[j] != '>' && m_s[j] != '\n' && m_s[j] != '<') {
                // An escaped character is stepped over with its backslash, so an escaped ">" or
                // "<" does not end the destination.
                if (m_s[j] == '\\' && isAsciiPunct(at(j + 1))) ++j;
                ++j;
            }
            if (at(j) != '>') return std::nullopt;
            tail.destination = decodeText(m_s.substr(i + 1, j - i - 1));
            tail.destinationSpan = {i + 1, j};
            tail.angled = true;
            i = j + 1;
        } else {
            auto end = rawDestinationEnd(i);
            if (!end) return std::nullopt;
            tail.destination = decodeText(m_s.substr(i, *end - i));
            tail.destinationSpan = {i, *end};
            i = *end;
        }
        const std::size_t afterSpace = skipSpaceAndOneLineEnd(m_s, i);
        const char c = at(afterSpace);
        // A title counts only when white space separates it from the destination. Without that,
        // the quote is left in place and the check for ")" below refuses the tail.
        if (afterSpace > i && (c == '"' || c == '\'' || c == '(')) {
            auto end = titleEnd(m_s, afterSpace);
            if (!end) return std::nullopt;
            tail.title = {afterSpace, *end};
            // `titleEnd` gives the offset past the closing delimiter. A title "hi" that opens at
            // 10 ends at 14, so the text is the 2 bytes from 11.
            tail.titleText = decodeText(m_s.substr(afterSpace + 1, *end - afterSpace - 2));
            i = skipSpaceAndOneLineEnd(m_s, *end);
        } else {
            i = afterSpace;
        }
        if (at(i) != ')') return std::nullopt;
        tail.end = i + 1;
        return tail;
    }

    // The definition a label names, or kNone.
    std::size_t lookUp(std::string_view label) const {
        if (label.size() > 999) return kNone;
        const std::string key = normalizeLabel(label);
        // A label of nothing but white space normalises to an empty key and names no definition.
        if (key.empty()) return kNone;
        auto found = m_refs.byLabel.find(key);
        return found == m_refs.byLabel.end() ? kNone : found->second;
    }

    std::size_t closeBracket(std::size_t i) {
        if (m_openers.empty()) return i + 1;
        const Opener opener = m_openers.back();
        // The opener is gone whether or not a link forms, so each bracket is tried against one
        // closer only.
        m_openers.pop_back();
        // In "[a [b](x) c](y)" both openers have time 0. The inner link sets m_lastLink to 1, so
        // the outer bracket becomes text, while a "[" seen afterwards gets time 1 and is active.
        // Images are exempt and may hold links.
        if (!opener.image && opener.time < m_lastLink) return i + 1;
        const std::size_t textStart = opener.pos + (opener.image ? 2 : 1);
        const std::string_view text = m_s.substr(textStart, i - textStart);
        if (at(i + 1) == '(') {
            // When the tail does not parse, nothing has been recorded and the bracket may still be
            // a shortcut reference, so control falls through.
            if (auto tail = inlineTail(i + 2)) {
                InlineSpan span = linkSpan(opener, textStart, i, tail->end);
                span.destination = std::move(tail->destination);
                span.destinationSpan = tail->destinationSpan;
                span.angled = tail->angled;
                span.title = tail->title;
                span.titleText = std::move(tail->titleText);
                return addLink(opener, std::move(span));
            }
        }
        if (at(i + 1) == '[') {
            if (auto close = labelEnd(m_s, i + 1)) {
                // `labelEnd` gives the offset of the closing bracket. When that directly follows
                // the "[", the label is empty and the link's own text is looked up instead.
                const bool collapsed = *close == i + 2;
                const std::string_view label = collapsed ? text : m_s.substr(i + 2, *close - i - 2);
                const std::size_t found = lookUp(label);
                // A well-formed but undefined label ends the attempt: the text is not tried as a
                // shortcut. The second pair of brackets is then scanned on its own.
                if (found == kNone) return i + 1;
                return addReference(opener, textStart, i, *close + 1, found,
                                    collapsed ? LinkForm::Collapsed : LinkForm::Full);
            }
        }
        if (const std::size_t found = lookUp(text); found != kNone)
            return addReference(opener, textStart, i, i + 1, found, LinkForm::Shortcut);
        return i + 1;
    }

    static InlineSpan linkSpan(const Opener& opener, std::size_t textStart, std::size_t textEnd,
                               std::size_t end) {
        return {.kind = opener.image ? InlineSpan::Image : InlineSpan::Link,
                .start = opener.pos,
                .end = end,
                .innerStart = textStart,
                .innerEnd = textEnd};
    }

    std::size_t addReference(const Opener& opener, std::size_t textStart, std::size_t textEnd,
                             std::size_t end, std::size_t definition, LinkForm form) {
        InlineSpan span = linkSpan(opener, textStart, textEnd, end);
        // The destination comes from the definition, so `destinationSpan` is not set here;
        // `definition` tells the caller which entry was used.
        span.destination = m_refs.definitions[definition].target;
        span.form = form;
        span.definition = definition;
        return addLink(opener, std::move(span));
    }

    std::size_t addLink(const Opener& opener, InlineSpan span) {
        // Read before the span is moved into the list.
        const std::size_t end = span.end;
        m_spans.push_back(std::move(span));
        // A link cannot hold a link: the brackets still open around it are text.
        if (!opener.image) m_lastLink = ++m_clock;
        return end;
    }
};

// Text between markup, as a reader sees it: escapes and references decoded,
// emphasis markers dropped.
void appendText(std::string_view s, std::size_t from, std::size_t to, std::string& out) {
    for (std::size_t i = from; i < to;) {
        const char c = s[i];
        if (c == '\\' && i + 1 < to && isAsciiPunct(s[i + 1])) {
            out.push_back(s[i + 1]);
            i += 2;
            continue;
        }
        if (c == '&') {
            // Cutting the text at `to` keeps a reference from taking its semicolon from inside the
            // next span.
            if (std::size_t used = takeEntity(s.substr(0, to), i, out)) {
                i += used;
                continue;
            }
        }
        if (c == '*' || c == '_') {
            std::size_t j = i;
            while (j < to && s[j] == c) ++j;
            // A run inside a word (snake_case) is text; at a word's edge it
            // marks emphasis and is not shown.
            const bool before = i > from && !isSpace(s[i - 1]) && !isAsciiPunct(s[i - 1]);
            const bool after = j < to && !isSpace(s[j]) && !isAsciiPunct(s[j]);
            // For "*foo_bar*" the outer markers each have a word on one side only and go, while
            // the underscore has one on both sides and stays. The limits `from` and `to` count as
            // word edges.
            if (before && after) out.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
}

// Line ends become spaces, then one space is taken from each side, so " `a` " gives "`a`". Content
// made only of spaces is kept whole.
void appendCode(std::string_view code, std::string& out) {
    std::string text(code);
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.size() >= 2 && text.front() == ' ' && text.back() == ' ' &&
        text.find_first_not_of(' ') != std::string::npos)
        text = text.substr(1, text.size() - 2);
    out += text;
}

// `next` is shared with the recursive calls and never moves back, so `spans` must be sorted by
// start.
void emitPlain(std::string_view s, std::size_t from, std::size_t to,
               const std::vector<InlineSpan>& spans, std::size_t& next, std::string& out) {
    std::size_t i = from;
    while (i < to) {
        while (next < spans.size() && spans[next].start < i) ++next;
        const std::size_t spanStart =
            next < spans.size() && spans[next].start < to ? spans[next].start : to;
        appendText(s, i, spanStart, out);
        // `next` is left at the first span beyond `to`, where the caller picks it up.
        if (spanStart == to) return;
        const InlineSpan& span = spans[next++];
        if (span.kind == InlineSpan::Code)
            appendCode(s.substr(span.innerStart, span.innerEnd - span.innerStart), out);
        if (span.kind == InlineSpan::Autolink)
            out.append(s.substr(span.innerStart, span.innerEnd - span.innerStart));
        // Only links are entered; images, raw HTML and comments add no text. As links cannot hold
        // links, spans from `scanInlines` make this recurse one level at most.
        if (span.kind == InlineSpan::Link)
            emitPlain(s, span.innerStart, span.innerEnd, spans, next, out);
        // Spans inside the one just passed now start before `i`, so the loop above skips them.
        // That is how a link inside an image is left out.
        i = span.end;
    }
}

}  // namespace

// Named references beyond the common few are left as written.
std::size_t takeEntity(std::string_view s, std::size_t i, std::string& out) {
    // `i` must be the offset of the "&". The result is the number of bytes used, both ends
    // included, or 0 with `out` unchanged. A name may have up to 32 bytes.
    const std::size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 33) return 0;
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // The digit limits keep `value` far below what 32 bits hold: at most 0xFFFFFF in
        // hexadecimal and 9999999 in decimal.
        if (digits.empty() || digits.size() > (hex ? 6u : 7u)) return 0;
        char32_t value = 0;
        for (char d : digits) {
            int v = d >= '0' && d <= '9'          ? d - '0'
                    : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                    : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                  : -1;
            if (v < 0) return 0;
            // For "&#x41;" this goes from 4 to 4 * 16 + 1 = 65, the letter A, and the function
            // returns 6.
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(v);
        }
        util::AppendUtf8(out, value);
        return semi - i + 1;
    }
    static constexpr std::array<std::pair<std::string_view, char32_t>, 12> kNamed = {{
        {"amp", '&'},
        {"lt", '<'},
        {"gt", '>'},
        {"quot", '"'},
        {"apos", '\''},
        {"nbsp", 0xA0},
        {"copy", 0xA9},
        {"reg", 0xAE},
        {"mdash", 0x2014},
        {"ndash", 0x2013},
        {"hellip", 0x2026},
        {"trade", 0x2122},
    }};
    // Names are compared exactly, case included; any other name returns 0 and stays as written.
    for (const auto& [entity, value] : kNamed) {
        if (name != entity) continue;
        util::AppendUtf8(out, value);
        return semi - i + 1;
    }
    return 0;
}

std::size_t htmlTagLength(std::string_view s, std::size_t i) {
    re2::StringPiece match;
    const re2::StringPiece input(s.data(), s.size());
    // The pattern has no capture groups, so the one submatch asked for is the whole tag. Zero can
    // stand for no match because a tag is never empty.
    if (!htmlTagPattern().Match(input, i, s.size(), RE2::ANCHOR_START, &match, 1)) return 0;
    return match.size();
}

// Gives the form used as key in `byLabel`, so definitions must be stored under the same form to be
// found.
std::string normalizeLabel(std::string_view label) {
    std::string out;
    bool gap = false;
    for (char c : label) {
        if (isSpace(c) || c == '\r') {
            // A gap is written only before the next visible byte, and not at all while the output
            // is empty. So "  Foo  Bar " becomes "foo bar", with no space at either end.
            gap = !out.empty();
            continue;
        }
        if (gap) out.push_back(' ');
        gap = false;
        // Only ASCII letters are folded; other bytes, those of UTF-8 sequences included, are
        // compared as they are.
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

std::string decodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Escapes are tested first: in "\&amp;" the "&" is written and passed, so the rest is not
        // decoded and the result is "&amp;".
        if (text[i] == '\\' && i + 1 < text.size() && isAsciiPunct(text[i + 1])) {
            out.push_back(text[i + 1]);
            i += 2;
        } else if (std::size_t used = text[i] == '&' ? takeEntity(text, i, out) : 0) {
            i += used;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

void collectHtmlIds(std::string_view html, std::vector<std::string>& ids) {
    // The white space required before the name keeps "data-id" from matching as "id". Values
    // without quotes are not collected.
    static const RE2 re(R"re((?i)\s(?:id|name)\s*=\s*(?:"([^"]*)"|'([^']*)'))re", latin1());
    re2::StringPiece input(html.data(), html.size());
    std::string doubleQuoted, singleQuoted;
    // Each match moves `input` past itself, which ends the loop. The group that took no part comes
    // back empty, so the other holds the value; an empty attribute adds an empty string.
    while (RE2::FindAndConsume(&input, re, &doubleQuoted, &singleQuoted))
        ids.push_back(decodeText(doubleQuoted.empty() ? singleQuoted : doubleQuoted));
}

// New ids are appended to `htmlIds`; what it already holds is kept, so one list can serve several
// calls.
Inlines scanInlines(std::string_view content, const ReferenceMap& refs,
                    std::vector<std::string>& htmlIds) {
    return InlineScanner(content, refs, htmlIds).run();
}

// `spans` must come from a scan of the same `content`, since their offsets are used to cut it.
std::string plainText(std::string_view content, const std::vector<InlineSpan>& spans) {
    std::string out;
    std::size_t next = 0;
    emitPlain(content, 0, content.size(), spans, next, out);
    const std::size_t first = out.find_first_not_of(" \t\n");
    // Text with nothing visible gives an empty string. Past this check a last visible byte must
    // exist, so the search from the end cannot fail.
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace velto::markdown
