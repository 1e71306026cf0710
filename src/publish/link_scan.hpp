#pragma once

// Finding the matches of the two link patterns (regex.hpp) without running a
// regular-expression engine over every byte of a page.
//
// Both patterns are simple enough that where a match starts and ends follows
// from where a few bytes lie, and those are found with memchr-like searches:
//
// - Page link "\[([^\]]+)\]\(([^)]+\.md)\)": a match starting at a "[" takes
//   the first "]" after it, which must be followed by "("; the target then
//   runs to the first ")" and must end in ".md" after at least one byte.
//   When that fails, no "[" before that "]" can start a match either.
// - Image link "!\[(.*?)\]\(((?:\.{0,2}\/|\/|(?:[^/]+\/))[^)]+)\)": whatever
//   alternative the target takes, it ends its first part at the first "/"
//   after "](" and then runs to the first ")" after that "/", which must not
//   follow it at once. So each "](" is good or not by itself, and a match
//   starts at the first "![" that has a good "](" later on its own line (the
//   alt text holds no line feed); the shortest alt text wins, so the first
//   good "](" is the one taken.
//
// The results are the leftmost-first matches RE2 finds with the patterns, a
// property the unit tests check against RE2 on many random texts. Every
// search only moves forward (each remembers its last answer), so a pass over
// a text is linear in its size whatever the text holds.

#include <cstddef>
#include <string_view>

namespace velto::publish {

// One match: where it starts and ends, and its first two groups, as offsets
// into the text.
struct LinkMatch {
    std::size_t start = 0, end = 0;
    std::size_t group1Start = 0, group1End = 0;
    std::size_t group2Start = 0, group2End = 0;
};

// The next occurrence of a byte, or of a two-byte sequence, at or after a
// position that never moves back between calls.
class ForwardSearch {
public:
    ForwardSearch(std::string_view text, std::string_view needle)
        : m_text(text), m_needle(needle) {}
    // The first occurrence at or after `from`, or npos.
    std::size_t from(std::size_t from);

private:
    std::string_view m_text;
    std::string_view m_needle;
    std::size_t m_asked = 0;
    std::size_t m_found = 0;
    bool m_known = false;
};

// Finds image links in one text, left to right.
class ImageLinkScan {
public:
    explicit ImageLinkScan(std::string_view text);
    // The leftmost match that starts at or after `pos`; false when none.
    bool next(std::size_t pos, LinkMatch& match);

private:
    std::string_view m_text;
    ForwardSearch m_bang, m_close, m_lineEnd, m_slash, m_paren;
};

// Finds page links in one text, left to right.
class PageLinkScan {
public:
    explicit PageLinkScan(std::string_view text);
    bool next(std::size_t pos, LinkMatch& match);

private:
    std::string_view m_text;
    ForwardSearch m_open, m_bracket, m_paren;
};

}  // namespace velto::publish
