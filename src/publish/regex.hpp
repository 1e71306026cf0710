#pragma once

// The regular expressions of title extraction and link rewriting, compiled
// once, and a replace-all that calls back for every match.
//
// RE2 gives the leftmost-first matching these patterns are written for in
// time linear in the text, with no recursion that grows with the input, so a
// page of many megabytes cannot exhaust the stack. The patterns run in
// Latin-1 mode: every byte is one character, so text that is not valid UTF-8
// still matches the way valid text does, and since every character the
// patterns name is ASCII, valid UTF-8 matches exactly as it would
// character by character.

#include <re2/re2.h>

#include <string>
#include <string_view>

namespace velto::publish {

// Return the level-one heading pattern: group 1 is the title.
const RE2& headingPattern();
// Return the image-link pattern: group 1 is the alt text, group 2 the target.
const RE2& imageLinkPattern();
// Return the page-link pattern: group 1 is the link text, group 2 the target.
const RE2& pageLinkPattern();

// The whole match and the first two groups of one match.
using LinkGroups = re2::StringPiece[3];

// Whether `text` could hold a match of either link pattern: both need "]("
// somewhere, so a text without it is left as it is, unscanned.
inline bool mayHoldLink(std::string_view text) {
    return text.find("](") != std::string_view::npos;
}

// Replace, in `text`, every non-overlapping match of `re`, taken from left to
// right, by what `replace(groups, out)` appends to `out`; text between
// matches is kept unchanged. One pass, linear in the text; a text without a
// match is neither copied nor changed.
template <class Replace>
void replaceAllMatches(std::string& text, const RE2& re, Replace&& replace) {
    if (!mayHoldLink(text)) return;
    const re2::StringPiece input(text.data(), text.size());
    LinkGroups groups;
    std::size_t pos = 0;
    std::string out;
    bool matched = false;
    while (pos < text.size() && re.Match(input, pos, input.size(), RE2::UNANCHORED, groups, 3)) {
        if (!matched) {
            out.reserve(text.size() + text.size() / 8);
            matched = true;
        }
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = start + groups[0].size();
        out.append(text, pos, start - pos);
        replace(groups, out);
        pos = end;
        // Neither link pattern can match empty text; step on all the same, so
        // an empty match could never stall the loop.
        if (end == start) {
            if (pos < text.size()) out.push_back(text[pos]);
            ++pos;
        }
    }
    if (!matched) return;
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    text.swap(out);
}

}  // namespace velto::publish
