#include "project/glob.hpp"

#include <algorithm>

namespace velto::project {
namespace {

// Whether the whole of `text` matches the whole of `pattern`: a table over
// the two, so a pattern of many stars costs its length times the path's,
// never more.
bool matchesWhole(std::string_view pattern, std::string_view text) {
    const std::size_t n = text.size();
    // at[j]: the pattern read so far matches text[0, j).
    std::vector<char> at(n + 1, 0);
    std::vector<char> next(n + 1, 0);
    at[0] = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::fill(next.begin(), next.end(), 0);
        const char p = pattern[i];
        if (p == '*') {
            const bool any = i + 1 < pattern.size() && pattern[i + 1] == '*';
            if (any) {
                ++i;
                // "**/" matches nothing as well as any folders.
                const bool folders = i + 1 < pattern.size() && pattern[i + 1] == '/';
                bool reached = false;
                for (std::size_t j = 0; j <= n; ++j) {
                    reached = reached || at[j];
                    next[j] = reached;
                }
                if (folders) {
                    // Either "**/" eats a run ending in "/", or nothing.
                    std::vector<char> after(n + 1, 0);
                    for (std::size_t j = 0; j <= n; ++j) {
                        if (at[j]) after[j] = 1;
                        if (j > 0 && next[j - 1] && text[j - 1] == '/') after[j] = 1;
                    }
                    ++i;
                    at.swap(after);
                    continue;
                }
            } else {
                bool reached = false;
                for (std::size_t j = 0; j <= n; ++j) {
                    if (j > 0 && text[j - 1] == '/') reached = false;
                    reached = reached || at[j];
                    next[j] = reached;
                }
            }
        } else {
            for (std::size_t j = 0; j < n; ++j)
                if (at[j] && (p == '?' ? text[j] != '/' : text[j] == p)) next[j + 1] = 1;
        }
        at.swap(next);
    }
    return at[n] != 0;
}

}  // namespace

bool matchesGlob(std::string_view pattern, std::string_view path) {
    if (pattern.starts_with("./")) pattern.remove_prefix(2);
    while (pattern.starts_with('/')) pattern.remove_prefix(1);
    while (pattern.ends_with('/')) pattern.remove_suffix(1);
    if (path.starts_with("./")) path.remove_prefix(2);
    while (path.starts_with('/')) path.remove_prefix(1);
    if (pattern.empty()) return false;
    const bool byName = pattern.find('/') == std::string_view::npos;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        // The path up to this name, or the name alone.
        const std::string_view upTo = path.substr(0, end);
        const std::string_view name = path.substr(begin, end - begin);
        if (matchesWhole(pattern, byName ? name : upTo)) return true;
        if (end == path.size()) return false;
        begin = end + 1;
    }
}

bool GlobList::matches(std::string_view path) const {
    return std::ranges::any_of(m_patterns,
                               [path](const std::string& p) { return matchesGlob(p, path); });
}

}  // namespace velto::project
