#pragma once

// The keys velto.yaml may hold, block by block: the reader ignores any other
// key, so a misspelt one is lost without a word unless something checks.

#include <array>
#include <string_view>

namespace velto::project {

inline constexpr std::array<std::string_view, 9> kTopLevelKeys = {
    "service", "slug",     "description", "repository", "tags",
    "links",   "metadata", "docsPath",    "config"};
inline constexpr std::array<std::string_view, 4> kConfigKeys = {"docsFolder", "readmePath",
                                                                "assetExtensions", "apiSpecPath"};
inline constexpr std::array<std::string_view, 3> kLinkKeys = {"title", "href", "description"};
inline constexpr std::array<std::string_view, 3> kMetadataKeys = {"key", "value", "description"};

}  // namespace velto::project
