#pragma once

// What one Markdown page holds, with the exact bytes each piece takes: the
// links and images a reader can follow (inline, reference-style, autolinks
// and the ones raw HTML declares), the code that holds no links (code spans,
// fenced and indented code blocks, HTML comments), a leading YAML front
// matter block, the headings and the ids raw HTML declares.
//
// A publish rewrites destinations through these spans and can prove that it
// never touches code; the check reports what they point at. Offsets are
// byte offsets into the page as given, byte-order mark included.
//
// The scanner follows the usual Markdown rules closely enough for that
// purpose (containers, code, reference definitions, bracket matching) and
// does a bounded amount of work per byte, whatever the page holds: a page
// of ten megabytes of brackets costs what ten megabytes of prose costs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::markdown {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The bytes [begin, end) of the page.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool empty() const { return begin == end; }
    bool contains(std::size_t offset) const { return offset >= begin && offset < end; }
    friend bool operator==(const Span&, const Span&) = default;
};

enum class LinkForm : std::uint8_t {
    Inline,     // [text](destination "title")
    Full,       // [text][label]
    Collapsed,  // [text][]
    Shortcut,   // [label]
    Autolink,   // <https://example.com>, <me@example.com>
    Html,       // <a href>, <img src>, <source srcset> in raw HTML
};

// The element and attribute of raw HTML that hold a link.
enum class HtmlSource : std::uint8_t { None, AHref, ImgSrc, ImgSrcset, SourceSrc, SourceSrcset };

// A page of many links holds millions of these, so a link keeps offsets
// into the page and small codes, and owns only its decoded texts.
struct Link {
    // The whole construct: "[text](destination)", "![alt][label]",
    // "<https://x>", or the HTML tag that holds the attribute.
    Span span;
    // The bytes a rewrite replaces: the destination without its angle
    // brackets, an attribute's value without its quotes, one URL of a
    // srcset; for the reference forms, the destination in the definition
    // (so that several links can share those bytes).
    Span destination;
    // The leading part of `destination` that names the file: up to the
    // first "?" or "#". What follows it is kept by a rewrite.
    Span path;
    Span title;  // the title with its quotes or parentheses; empty when none
    // The destination as the reader takes it: backslash escapes and
    // character references decoded (only the latter in HTML).
    std::string target;
    std::string titleText;  // decoded
    // The reference forms: the definition used, in Page::definitions.
    std::size_t definition = kNone;
    LinkForm form = LinkForm::Inline;
    bool image = false;   // ![...](...), ![...][...] and <img src>
    bool angled = false;  // the destination is written in "<...>"
    HtmlSource html = HtmlSource::None;

    // Html: the element and attribute ("img" and "src"); empty otherwise.
    std::string_view element() const;
    std::string_view attribute() const;
};

// A link reference definition: "[label]: destination 'title'".
struct Definition {
    std::string label;  // normalised as references are matched
    Span span;          // from "[" to the end of its last line, line end not included
    Span destination;
    Span path;
    bool angled = false;
    std::string target;
    Span title;
    std::string titleText;
    bool used = false;  // the first definition of its label (later ones are ignored)
};

enum class CodeKind { Span, Fenced, Indented, Comment };

// Bytes the reader shows as written (or not at all): nothing in them is a
// link, a heading or markup.
struct Code {
    CodeKind kind = CodeKind::Span;
    // A code span with its backticks; a fenced block from its opening fence
    // to the end of its closing one (or of its last line when unclosed); an
    // indented block from its first to its last line that is not blank; an
    // HTML comment from "<!--" to "-->".
    Span span;
};

struct Heading {
    int level = 1;
    std::string text;  // the text a reader sees, markup removed
    // ATX: the line from its first "#"; setext: the text's lines and the
    // underline. Line ends not included.
    Span span;
    std::size_t offset = 0;  // where the heading's text starts
    std::size_t line = 1;    // 1-based line of `offset`, counted as LineIndex counts
};

// "---" at the very start of the page (after a byte-order mark), closed
// by a line of "---" or "...".
struct FrontMatter {
    Span span;  // from the opening "---" to the end of the closing line
    Span body;  // the YAML between the two lines
    // A top-level `title:` holding a single-line text, when the body is at
    // most kFrontMatterTitleLimit bytes.
    std::optional<std::string> title;
};

// A front matter block longer than this is taken as front matter all the
// same, but its title is not looked for.
inline constexpr std::size_t kFrontMatterTitleLimit = 64 * 1024;

struct Page {
    std::vector<Link> links;              // by span start; a link inside another's text follows it
    std::vector<Definition> definitions;  // in page order
    std::vector<Code> code;               // by start, never overlapping
    std::vector<Heading> headings;        // in page order
    std::vector<std::string> htmlIds;     // id="..." and name="..." of raw HTML
    std::optional<FrontMatter> frontMatter;

    // Whether the byte at `offset` lies in code (see Code).
    bool inCode(std::size_t offset) const;
};

struct ScanOptions {
    // Read a leading "---" block as front matter; without it, the block's
    // lines are Markdown like any other.
    bool frontMatter = true;
};

// Return the model of a page given as raw bytes (any line ends, a
// byte-order mark, bytes that are not UTF-8).
Page scanPage(std::string_view text, const ScanOptions& options = {});

// Return the front matter block at the start of `text`, if there is one.
std::optional<FrontMatter> findFrontMatter(std::string_view text);

// A destination split where the reader splits it: path + query + fragment
// is the whole text; the query keeps its "?" and the fragment its "#".
struct TargetParts {
    std::string_view path;
    std::string_view query;
    std::string_view fragment;
};
TargetParts splitTarget(std::string_view target);

// The page's title from its text: the front matter's `title` when it has
// one; otherwise the first line that starts with "#" and white space, taken
// as "(?m)^#\s+(.+)$" takes it (the white space may span line ends; the
// rest of the line is kept exactly, a carriage return included), skipping
// every such line that lies in code or front matter. Empty when none.
std::string pageTitle(std::string_view text, const Page& page);

}  // namespace velto::markdown
