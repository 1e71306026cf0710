#pragma once

// The two halves of the Markdown scanner: the block pass (markdown_blocks.cpp)
// cuts the page into paragraphs and headings, keeping where each piece of
// their text came from; the inline pass (markdown_inline.cpp) finds the links
// inside them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velto::markdown {

// Whether `c` is ASCII punctuation, which a backslash escapes.
bool isAsciiPunct(char c);
// Return the offset after blanks, at most one line end and the blanks after it.
std::size_t skipSpaceAndOneLineEnd(std::string_view s, std::size_t i);
// The "]" that closes the link label whose "[" is at `open` (a label holds no
// unescaped brackets and at most 999 characters); nothing when there is none.
std::optional<std::size_t> labelEnd(std::string_view s, std::size_t open);

// The offset after the link title ("...", '...' or (...)) that starts at
// `open`; nothing when there is no title there or it is not closed.
std::optional<std::size_t> titleEnd(std::string_view s, std::size_t open);

// Where a stretch of a block's text starts in the page.
struct Segment {
    std::size_t content = 0;
    std::size_t source = 0;
};

// A paragraph or heading: its lines joined by "\n", container markers and
// indentation removed.
struct Block {
    std::string content;
    std::vector<Segment> segments;
    bool heading = false;
};

// Return the page offset of a byte of a block's content.
std::size_t sourceOffset(const Block& block, std::size_t contentOffset);

// Link reference definitions: normalised label to destination. The first
// definition of a label wins.
using ReferenceMap = std::unordered_map<std::string, std::string>;

// Return the label as definitions and references are matched: trimmed, inner
// white space collapsed to one blank, ASCII letters in lower case.
std::string normalizeLabel(std::string_view label);

// Take the link reference definitions at the start of a paragraph's content
// into `refs`; return how many bytes they used (0 when there are none).
std::size_t takeReferenceDefinitions(std::string_view content, ReferenceMap& refs);

// One piece of inline markup.
struct InlineSpan {
    enum Kind { Code, Link, Image, Html, Autolink };
    Kind kind = Code;
    std::size_t start = 0;       // first byte of the markup
    std::size_t end = 0;         // one past its last byte
    std::size_t innerStart = 0;  // text of a link, alt of an image, code, URL
    std::size_t innerEnd = 0;
    std::string destination;  // Link and Image only, decoded
};

// Return the inline markup of a block's content, ordered by start; spans
// inside a link's text follow the link. HTML ids found go to `htmlIds`.
std::vector<InlineSpan> scanInlines(std::string_view content, const ReferenceMap& refs,
                                    std::vector<std::string>& htmlIds);

// Return the text a reader sees for a heading's content.
std::string plainText(std::string_view content, const std::vector<InlineSpan>& spans);

// Return text with backslash escapes and character references decoded.
std::string decodeText(std::string_view text);

// Add the values of id="..." and name="..." attributes in `html` to `ids`.
void collectHtmlIds(std::string_view html, std::vector<std::string>& ids);

}  // namespace velto::markdown
