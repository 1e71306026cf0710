#pragma once

// The parts of the Markdown scanner: the block pass (blocks.cpp) cuts the
// page into paragraphs, headings, code and HTML blocks, keeping where each
// piece of their text came from; the inline pass (inline.cpp) finds the
// links and code spans inside them; references.cpp reads link reference
// definitions and html.cpp the links raw HTML declares.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/page.hpp"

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
// indentation removed. The block keeps only where its text lies in the page
// (a huge page would otherwise be held twice): lines that follow each other
// in the page with a "\n" between share one segment, so a block of one
// segment is a run of the page's own bytes, and any other block is put
// together when it is scanned.
struct Block {
    std::size_t size = 0;  // of the content
    std::vector<Segment> segments;
    bool heading = false;
    int level = 0;         // of a heading
    Span span;             // of a heading: its lines in the page
    std::size_t line = 1;  // of a heading: where its text starts
};

// Return the content of a block of the page `text`: a view into the page
// when the block has one segment, else put together in `buffer`.
std::string_view blockContent(std::string_view text, const Block& block, std::string& buffer);

// Return the page offset of a byte of a block's content.
std::size_t sourceOffset(const Block& block, std::size_t contentOffset);
// Return the page bytes that the content bytes [begin, end) came from.
Span sourceSpan(const Block& block, Span content);

// Link reference definitions, in page order, and the one each normalised
// label names: the first definition of a label wins. While a paragraph is
// read, the spans of its definitions are offsets in its content.
struct ReferenceMap {
    std::vector<Definition> definitions;
    std::unordered_map<std::string, std::size_t> byLabel;
};

// Return the label as definitions and references are matched: trimmed, inner
// white space collapsed to one blank, ASCII letters in lower case.
std::string normalizeLabel(std::string_view label);

// Take the link reference definitions at the start of a paragraph's content
// into `refs`; return how many bytes they used (0 when there are none).
std::size_t takeReferenceDefinitions(std::string_view content, ReferenceMap& refs);

// One piece of inline markup.
struct InlineSpan {
    enum Kind { Code, Link, Image, Html, Comment, Autolink };
    Kind kind = Code;
    std::size_t start = 0;       // first byte of the markup
    std::size_t end = 0;         // one past its last byte
    std::size_t innerStart = 0;  // text of a link, alt of an image, code, URL
    std::size_t innerEnd = 0;
    std::string destination;  // Link and Image only, decoded
    // Link and Image: how it is written and, inline, where its destination
    // and title are (content offsets); the reference forms name their
    // definition instead.
    LinkForm form = LinkForm::Inline;
    Span destinationSpan;
    bool angled = false;
    Span title;
    std::string titleText;
    std::size_t definition = kNone;
};

// A link that a raw HTML tag declares, in offsets of the text scanned.
struct HtmlLink {
    Span tag;
    Span value;
    std::string target;  // character references decoded
    std::string element;
    std::string attribute;
};

// The inline markup of a block: spans and the links of its raw HTML tags.
struct Inlines {
    std::vector<InlineSpan> spans;
    std::vector<HtmlLink> htmlLinks;
};

// Return the inline markup of a block's content, ordered by start; spans
// inside a link's text follow the link. HTML ids found go to `htmlIds`.
Inlines scanInlines(std::string_view content, const ReferenceMap& refs,
                    std::vector<std::string>& htmlIds);

// Return the text a reader sees for a heading's content.
std::string plainText(std::string_view content, const std::vector<InlineSpan>& spans);

// Return text with backslash escapes and character references decoded.
std::string decodeText(std::string_view text);

// Add the values of id="..." and name="..." attributes in `html` to `ids`.
void collectHtmlIds(std::string_view html, std::vector<std::string>& ids);

// The character reference at s[i] ("&amp;", "&#35;", "&#x23;"): append what
// it stands for and return its length, or 0 when there is none.
std::size_t takeEntity(std::string_view s, std::size_t i, std::string& out);

// The length of the raw HTML tag (an opening tag with its attributes, or a
// closing tag) at s[i]; 0 when there is none.
std::size_t htmlTagLength(std::string_view s, std::size_t i);

// One attribute of an opening tag that has a value: its name in lower case
// and where the value lies within the tag (quotes left out).
struct TagAttribute {
    std::string name;
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0;
};

// The element of the opening tag `tag` ("<img ...>") in lower case, and
// each attribute with a value in turn, as a browser reads them.
std::string tagElement(std::string_view tag);
void forEachTagAttribute(std::string_view tag,
                         const std::function<void(const TagAttribute&)>& visit);

// The links of one raw HTML tag (`tag` is its text, starting at `at` in the
// text scanned): href of <a>, src of <img>, and each URL of the srcset of
// <source> and <img>.
void findTagLinks(std::string_view tag, std::size_t at, std::vector<HtmlLink>& out);

// The links and comments of an HTML block's text. The contents of
// <script>, <style> and <textarea> hold no elements.
void scanHtmlBlock(std::string_view html, std::vector<HtmlLink>& links,
                   std::vector<Span>& comments);

// The offset of the first "?" or "#" in a destination, or its size.
std::size_t pathEnd(std::string_view destination);

}  // namespace velto::markdown
