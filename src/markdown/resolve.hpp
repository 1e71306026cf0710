#pragma once

// What a link's destination becomes on the platform, decided from text
// alone: the page's path, the destination and what the project holds (asked
// through a lookup, so the publish can answer from its lists, the check
// from the disk and the reader from its store). A destination is read the
// way a reader's browser reads it from the page's folder; folders are
// separated by "/" or "\", and the result uses "/".

#include <functional>
#include <string>
#include <string_view>

namespace velto::markdown {

// What "/x" is relative to: the project folder, or the documentation
// folder (trees written for a site generator mean the latter).
enum class SiteRoot { Project, Documentation };

// What the project holds at a path.
enum class Entry {
    Missing,
    Page,   // a page a publish sends
    Asset,  // a file a publish uploads as an asset
    File,   // a file a publish sends neither way
    Folder,
};

struct ProjectView {
    std::string docsFolder = ".";  // relative to the project, "." for the project itself
    SiteRoot siteRoot = SiteRoot::Project;
    // Paths asked for are relative to the project, clean, with "/".
    std::function<Entry(const std::string& path)> lookup;
};

struct Resolution {
    enum Kind {
        External,     // has a scheme ("https:", "mailto:") or a host ("//host/...")
        SamePage,     // nothing but a query or a fragment
        Page,         // `path` is the page
        Asset,        // `path` is the asset
        FolderIndex,  // a folder holding index.md or README.md; `path` is that page
        Folder,       // a folder without an index page
        Unpublished,  // a file a publish does not send
        Outside,      // climbs out of the project folder
        Missing,
    };
    Kind kind = External;
    // The project path the destination names (the index page for a
    // FolderIndex, the page itself for SamePage); empty for External and
    // Outside.
    std::string path;
    // What follows the path, kept as written: "?..." and "#..." (either
    // may be empty).
    std::string query;
    std::string fragment;
};

// Return what `destination` (decoded, as the page model gives it) in the
// page at `pagePath` (relative to the project) becomes.
Resolution resolveTarget(std::string_view pagePath, std::string_view destination,
                         const ProjectView& project);

// Return the project path a destination's path part names from the page
// at `pagePath`, percent escapes decoded, before anything is looked up: it
// may climb out of the project ("../x").
std::string resolvedPath(std::string_view pagePath, std::string_view path,
                         const ProjectView& project);

}  // namespace velto::markdown
