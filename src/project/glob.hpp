#pragma once

// Glob patterns of velto.yaml (config.exclude, check.ignore), matched
// against paths relative to the project folder with "/" between names:
//
//   *    any run of characters within one name
//   **   any run of characters, "/" included ("**/" may also match nothing)
//   ?    one character other than "/"
//
// A pattern without "/" is matched against every name of the path ("*.zip",
// "includes"); one with "/" against the path from the project folder
// ("docs/includes/**"; a leading "./" or "/" is dropped). Either way a
// pattern that matches a folder matches everything inside it.

#include <string>
#include <string_view>
#include <vector>

namespace velto::project {

// Whether `pattern` matches `path` or one of the folders it lies in.
bool matchesGlob(std::string_view pattern, std::string_view path);

// A list of patterns; matches when any of them does.
class GlobList {
public:
    GlobList() = default;
    explicit GlobList(std::vector<std::string> patterns) : m_patterns(std::move(patterns)) {}

    bool empty() const { return m_patterns.empty(); }
    bool matches(std::string_view path) const;

private:
    std::vector<std::string> m_patterns;
};

}  // namespace velto::project
