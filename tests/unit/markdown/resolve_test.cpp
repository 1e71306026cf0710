/*
 * Checks how a link's destination, seen from the page that holds it, becomes a kind of target with
 * a path, query and fragment. The project is a fixed map from path to entry, handed to
 * resolveTarget through the lookup of a ProjectView, so no real files are needed. Each case joins
 * the parts of the result into one string, and so a wrong kind and a wrong path show up in the
 * same comparison.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "markdown/resolve.hpp"

namespace velto::markdown {
namespace {

// A nested documentation folder, as site generators lay them out.
const std::map<std::string, Entry> kProject = {
    {"README.md", Entry::Page},
    {"LICENSE", Entry::File},
    {"site", Entry::Folder},
    {"site/docs", Entry::Folder},
    {"site/docs/index.md", Entry::Page},
    {"site/docs/guide", Entry::Folder},
    {"site/docs/guide/README.md", Entry::Page},
    {"site/docs/guide/setup.md", Entry::Page},
    {"site/docs/img", Entry::Folder},
    {"site/docs/img/a.png", Entry::Asset},
    {"site/docs/empty", Entry::Folder},
    {"site/docs/notes.zip", Entry::File},
    {"img", Entry::Folder},
    {"img/top.png", Entry::Asset},
};

// The documentation folder is the same for both roots; only the start of a leading slash changes.
// Under Project "/img/top.png" is img/top.png, under Documentation "/img/a.png" is
// site/docs/img/a.png.
ProjectView viewOf(SiteRoot root) {
    ProjectView view;
    view.docsFolder = "site/docs";
    view.siteRoot = root;
    // Keys are matched exactly, so a path has to be normalised before it is looked up:
    // "site/docs/guide/" with its final slash would be Missing.
    view.lookup = [](const std::string& path) {
        auto found = kProject.find(path);
        return found == kProject.end() ? Entry::Missing : found->second;
    };
    return view;
}

const char* kindName(Resolution::Kind kind) {
    switch (kind) {
        case Resolution::External:
            return "external";
        case Resolution::SamePage:
            return "same page";
        case Resolution::Page:
            return "page";
        case Resolution::Asset:
            return "asset";
        case Resolution::FolderIndex:
            return "folder index";
        case Resolution::Folder:
            return "folder";
        case Resolution::Unpublished:
            return "unpublished";
        case Resolution::Outside:
            return "outside";
        case Resolution::Missing:
            return "missing";
    }
    return "?";
}

TEST(ResolveTarget, SaysWhatADestinationBecomes) {
    const struct {
        const char* page;
        const char* destination;
        SiteRoot root;
        // Empty parts still leave their separators, so "external" is followed by three spaces.
        std::string result;  // "kind path query fragment"
    } cases[] = {
        {"site/docs/guide/setup.md", "https://x.y/a.md", SiteRoot::Project, "external   "},
        {"site/docs/guide/setup.md", "//host/a.md", SiteRoot::Project, "external   "},
        {"site/docs/guide/setup.md", "mailto:me@x.y", SiteRoot::Project, "external   "},
        {"site/docs/guide/setup.md", "#install", SiteRoot::Project,
         "same page site/docs/guide/setup.md  #install"},
        {"site/docs/guide/setup.md", "README.md?x=1#top", SiteRoot::Project,
         "page site/docs/guide/README.md ?x=1 #top"},
        {"site/docs/guide/setup.md", "../img/a.png", SiteRoot::Project,
         "asset site/docs/img/a.png  "},
        {"site/docs/guide/setup.md", "..\\img\\a.png", SiteRoot::Project,
         "asset site/docs/img/a.png  "},
        {"site/docs/index.md", "img/a%2Epng", SiteRoot::Project, "asset site/docs/img/a.png  "},
        {"site/docs/index.md", "./guide/", SiteRoot::Project,
         "folder index site/docs/guide/README.md  "},
        {"site/docs/guide/setup.md", "..", SiteRoot::Project, "folder index site/docs/index.md  "},
        {"site/docs/index.md", "empty", SiteRoot::Project, "folder site/docs/empty  "},
        {"site/docs/index.md", "notes.zip", SiteRoot::Project, "unpublished site/docs/notes.zip  "},
        {"site/docs/index.md", "../../LICENSE", SiteRoot::Project, "unpublished LICENSE  "},
        {"site/docs/index.md", "gone.md#x", SiteRoot::Project, "missing site/docs/gone.md  #x"},
        {"site/docs/index.md", "../../../x.md", SiteRoot::Project, "outside   "},
        // A page at the top has no folder for "../" to climb out of.
        {"README.md", "../img/top.png", SiteRoot::Project, "asset img/top.png  "},
        {"README.md", "x/../../img/top.png", SiteRoot::Project, "outside   "},
        {"site/docs/guide/setup.md", "/img/top.png", SiteRoot::Project, "asset img/top.png  "},
        {"site/docs/guide/setup.md", "/img/a.png", SiteRoot::Documentation,
         "asset site/docs/img/a.png  "},
        {"site/docs/guide/setup.md", "/guide/setup.md#a", SiteRoot::Documentation,
         "page site/docs/guide/setup.md  #a"},
        {"site/docs/guide/setup.md", "/../../LICENSE", SiteRoot::Documentation,
         "unpublished LICENSE  "},
        {"site/docs/guide/setup.md", "/../x.md", SiteRoot::Project, "outside   "},
    };
    for (const auto& c : cases) {
        // For "../img/a.png" on site/docs/guide/setup.md the start is site/docs/guide; one step up
        // and then down gives site/docs/img/a.png, an asset. Climbing out of the project gives
        // "outside" with an empty path, but a leading "../" on a page at the top is passed over. A
        // folder becomes its README.md or index.md where it has one, and otherwise stays a folder.
        // A missing target keeps its path and fragment.
        const Resolution r = resolveTarget(c.page, c.destination, viewOf(c.root));
        EXPECT_EQ(std::string(kindName(r.kind)) + " " + r.path + " " + r.query + " " + r.fragment,
                  c.result)
            << c.page << " -> " << c.destination;
    }
}

}  // namespace
}  // namespace velto::markdown
