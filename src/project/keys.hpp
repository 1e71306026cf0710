#pragma once

// The keys velto.yaml may hold, block by block: the reader ignores any other
// key, so a misspelt one is lost without a word unless something checks.

#include <array>
#include <string_view>

namespace velto::project {

inline constexpr std::array<std::string_view, 10> kTopLevelKeys = {
    "service", "slug",     "description", "repository", "tags",
    "links",   "metadata", "docsPath",    "config",     "check"};
inline constexpr std::array<std::string_view, 10> kConfigKeys = {
    "docsFolder",     "readmePath", "assetExtensions", "apiSpecPath", "siteRoot",
    "pageExtensions", "exclude",    "maxDelete",       "onDrift",     "uploadLinkedFiles"};
inline constexpr std::array<std::string_view, 3> kCheckKeys = {"ignore", "siteRoot", "rules"};

// The values a few keys may take; anything else is refused when read.
inline constexpr std::array<std::string_view, 2> kSiteRootValues = {"project", "documentation"};
inline constexpr std::array<std::string_view, 2> kOnDriftValues = {"warn", "fail"};
inline constexpr std::array<std::string_view, 1> kCheckSiteRootValues = {"ignore"};
inline constexpr std::array<std::string_view, 3> kSeverityValues = {"error", "warning", "off"};
inline constexpr std::array<std::string_view, 3> kLinkKeys = {"title", "href", "description"};
inline constexpr std::array<std::string_view, 3> kMetadataKeys = {"key", "value", "description"};

}  // namespace velto::project
