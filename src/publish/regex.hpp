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

// Copy `text` with every non-overlapping match of `re`, taken from left to
// right, replaced by what `replace(groups, out)` appends to `out`; text
// between matches is copied unchanged. One pass, linear in the text.
template <class Replace>
std::string replaceAllMatches(std::string_view text, const RE2& re, Replace&& replace) {
    std::string out;
    out.reserve(text.size());
    const re2::StringPiece input(text.data(), text.size());
    LinkGroups groups;
    std::size_t pos = 0;
    while (pos < text.size() && re.Match(input, pos, input.size(), RE2::UNANCHORED, groups, 3)) {
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = start + groups[0].size();
        out.append(text.substr(pos, start - pos));
        replace(groups, out);
        pos = end;
        // Neither link pattern can match empty text; step on all the same, so
        // an empty match could never stall the loop.
        if (end == start) {
            if (pos < text.size()) out.push_back(text[pos]);
            ++pos;
        }
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

}  // namespace velto::publish
