#pragma once

// The records of the reader's search: one entry per part of a page that a
// heading starts, held in an SQLite full-text table of its own.

#include <string>
#include <string_view>

namespace velto::platform {

struct SearchEntry {
    std::string pagePath;
    std::string pageTitle;
    std::string anchor;  // the heading's id; empty for the text before the first
    std::string heading;
    std::string text;
};

// One match, best first. The snippet is the matching passage as text, the
// matched words between kSnippetOpen and kSnippetClose.
struct SearchHit {
    std::string pagePath;
    std::string pageTitle;
    std::string anchor;
    std::string heading;
    std::string snippet;
};

inline constexpr char kSnippetOpen = '\x01';
inline constexpr char kSnippetClose = '\x02';

// The full-text query that finds the words of what a reader typed: each
// word quoted as a phrase, so no character a reader types is query syntax.
// Empty when there are no words. Long queries keep their first words.
std::string SearchExpression(std::string_view query);

}  // namespace velto::platform
