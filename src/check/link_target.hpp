#pragma once

// What a link's destination points at, read the way a reader's browser
// reads it from the page's folder.

#include <string>
#include <string_view>

namespace velto::check {

struct LinkTarget {
    enum Kind {
        External,  // a scheme ("https:", "mailto:") or a host ("//host/...")
        SamePage,  // nothing but a fragment or a query ("#usage", "")
        Local,     // a path, relative to the page or, with a leading "/", to the project
    };
    Kind kind = External;
    std::string path;      // Local: the path part, percent-decoded
    std::string fragment;  // the part after "#", percent-decoded; empty when none
};

// Return what `destination` points at; the query ("?...") plays no part.
LinkTarget parseLinkTarget(std::string_view destination);

}  // namespace velto::check
