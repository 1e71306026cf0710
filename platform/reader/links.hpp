#pragma once

// Where the links and images of a stored page lead in the reader view. A
// publish stores pages with their links as the writer wrote them, normalised
// (relative links between pages, "<slug>/pages/<path>" in the README, "../.."
// back to the README) and with images pointing at storage URLs that carry a
// cache-busting "?v=". The reader turns each into a URL of this server:
// pages into reader pages, stored files into their storage URL (same origin,
// whatever host name the reader used), and leaves web links alone.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velto::platform::reader {

// What the links of one service's pages can lead to.
struct LinkSite {
    std::string slug;
    std::string readerBase;     // "/docs/<slug>/", the README's page
    std::string storageBase;    // "/storage/<service id>/"
    std::string publicStorage;  // "<public base>/storage/<service id>/", as stored pages hold it
    std::string readmePath;     // the README's page path; empty: none
    std::unordered_set<std::string> pages;
    // The folders that hold a page, "." included (see AddPage).
    std::unordered_set<std::string> folders;
    // Whether the service has a stored file at a relative path.
    std::function<bool(std::string_view path)> isStoredFile;
};

// Count `path` as a page of the site, and its folders as folders.
void AddPage(LinkSite& site, std::string_view path);

// Return the reader's URL for a link (or, with `image`, an image) on the
// page `pagePath`. Web links, mail links and links within the page stay as
// written; a scheme the renderer refuses (javascript: and the like) is
// refused there, not here. Other targets are resolved as the publish and
// the check resolve them (markdown/resolve.hpp): a folder that holds an
// index page leads to that page.
std::string ResolveLink(const LinkSite& site, std::string_view pagePath, std::string_view url,
                        bool image);

// Return the page path a relative link target names from the page
// `pagePath` ("a/b.md" and "../c.md" from "docs/x/p.md"), with "." and ".."
// resolved and backslashes read as slashes; empty when it climbs above the
// top.
std::string JoinPagePath(std::string_view pagePath, std::string_view target);

}  // namespace velto::platform::reader
