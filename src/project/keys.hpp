#pragma once

// The keys velto.yaml may hold, block by block: the reader ignores any other
// key, so a misspelt one is lost without a word unless something checks.
// Each key is declared once, with what the manual page and the README say
// of it; the unknown-key check takes the names from the same declarations,
// so a key cannot be known to one and missing from the other.

#include <array>
#include <cstddef>
#include <string_view>

namespace velto::project {

// One key of a block, as its documentation shows it.
struct Key {
    std::string_view name;
    std::string_view value;         // what it holds: "text", "list of texts", ...
    std::string_view defaultValue;  // what an absent key means
    std::string_view example;       // a line of velto.yaml that sets it
    std::string_view text;          // what it does
};

// The names of a block's keys, in their declaration order.
template <std::size_t N>
constexpr std::array<std::string_view, N> KeyNames(const std::array<Key, N>& keys) {
    std::array<std::string_view, N> names{};
    for (std::size_t k = 0; k < N; ++k) names[k] = keys[k].name;
    return names;
}

inline constexpr std::array<Key, 10> kTopLevel = {{
    {"service", "text", "required", "service: Payments API",
     "The service's name on the platform, shown to readers."},
    {"slug", "text", "required", "slug: payments-api",
     "The service's identifier on the platform and in its addresses; docs init derives it from "
     "the name."},
    {"description", "text", "empty", "description: Takes card payments",
     "The service's description on the platform."},
    {"repository", "text", "empty", "repository: https://git.example.com/acme/payments",
     "The address of the service's source repository, sent when the service is created."},
    {"tags", "list of texts", "none", "tags: [payments, cards]",
     "The service's tags on the platform."},
    {"links", "list of links (title, href, description)", "none",
     "links: [{title: Status page, href: \"https://status.example.com\"}]",
     "Links shown with the service, in this order."},
    {"metadata", "list of entries (key, value, description)", "none",
     "metadata: [{key: team, value: payments}]",
     "Key and value pairs shown with the service, in this order."},
    {"docsPath", "path", "./docs", "docsPath: ./docs",
     "The documentation folder, for files written before config.docsFolder; config.docsFolder "
     "wins when both are set."},
    {"config", "block", "empty",
     "config:", "Where the documentation lies and how it is published: the keys below."},
    {"check", "block", "empty",
     "check:", "The project's own rules for docs check: the keys below."},
}};

inline constexpr std::array<Key, 10> kConfig = {{
    {"docsFolder", "path", "./docs (or docsPath)", "    docsFolder: docs",
     "The folder of the pages and assets, inside the project."},
    {"readmePath", "path", "README.md", "    readmePath: README.md",
     "The README published as the service's front page."},
    {"assetExtensions", "list of extensions", ".png, .jpg, .jpeg, .gif, .svg",
     "    assetExtensions: [.png, .svg, .pdf]",
     "The files inside the documentation folder uploaded as assets, by extension."},
    {"apiSpecPath", "path", "none", "    apiSpecPath: openapi.yaml",
     "The OpenAPI file docs publish uploads beside the pages; docs init --api-spec-path sets it."},
    {"siteRoot", "project or documentation", "project", "    siteRoot: documentation",
     "What a link starting with / is relative to: the project folder, or the documentation "
     "folder (trees written for a site generator)."},
    {"pageExtensions", "list of extensions", "none (.md always is a page)",
     "    pageExtensions: [.mdx]", "More extensions read as Markdown pages."},
    {"exclude", "list of glob patterns", "none", "    exclude: [drafts/**, \"*.tmp\"]",
     "Files that are neither pages nor assets."},
    {"maxDelete", "N or N%", "no limit", "    maxDelete: 10%",
     "The most deletions one publish may make."},
    {"onDrift", "warn or fail", "warn", "    onDrift: fail",
     "What a page changed on the platform by someone else does to a publish."},
    {"uploadLinkedFiles", "true or false", "false", "    uploadLinkedFiles: true",
     "Upload every file inside the documentation folder that a page links to, whatever its "
     "extension."},
}};

inline constexpr std::array<Key, 3> kCheck = {{
    {"ignore", "list of glob patterns", "none", "    ignore: [drafts/**, \"https://intranet/*\"]",
     "Files and link targets docs check does not report."},
    {"siteRoot", "ignore", "links starting with / resolve by config.siteRoot",
     "    siteRoot: ignore", "ignore: docs check does not report links starting with /."},
    {"rules", "map of finding kind to error, warning or off", "each kind's own severity",
     "    rules: {raw-html: off, case-mismatch: warning}",
     "The severity docs check reports a kind of finding with (the kind is the name in "
     "brackets after each finding); off leaves it out."},
}};

inline constexpr std::array<Key, 3> kLink = {{
    {"title", "text", "none", "    -   title: Status page", "The link's text."},
    {"href", "text", "none", "        href: https://status.example.com", "The link's address."},
    {"description", "text", "empty", "        description: Uptime and incidents",
     "A line shown with the link."},
}};

inline constexpr std::array<Key, 3> kMetadata = {{
    {"key", "text", "none", "    -   key: team", "The entry's name."},
    {"value", "text", "none", "        value: payments", "The entry's value."},
    {"description", "text", "empty", "        description: Who to ask", "A line shown with it."},
}};

inline constexpr auto kTopLevelKeys = KeyNames(kTopLevel);
inline constexpr auto kConfigKeys = KeyNames(kConfig);
inline constexpr auto kCheckKeys = KeyNames(kCheck);
inline constexpr auto kLinkKeys = KeyNames(kLink);
inline constexpr auto kMetadataKeys = KeyNames(kMetadata);

// The values a few keys may take; anything else is refused when read.
inline constexpr std::array<std::string_view, 2> kSiteRootValues = {"project", "documentation"};
inline constexpr std::array<std::string_view, 2> kOnDriftValues = {"warn", "fail"};
inline constexpr std::array<std::string_view, 1> kCheckSiteRootValues = {"ignore"};
inline constexpr std::array<std::string_view, 3> kSeverityValues = {"error", "warning", "off"};

}  // namespace velto::project
