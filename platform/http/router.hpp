#pragma once

// A small router over path elements: a pattern is a path whose elements are
// literal, "{}" for one captured element, or a final "*" capturing the rest.
// Matching is plain comparison of elements, so no pattern language is needed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

struct Context;

// What a route demands before its handler runs.
enum class Access {
    Public,   // nothing (published storage URLs)
    Token,    // a valid bearer token
    Service,  // a valid token whose organization owns the service in element 0
    // Service, and no live lock of another holder on it: the routes that
    // change the service's content (files, pages, assets, API specification)
    ServiceContent,
    Admin,  // nothing, but the route exists only in test mode
};

using RouteHandler = std::function<void(Context&)>;

struct Route {
    std::string method;
    std::vector<std::string> pattern;
    Access access;
    RouteHandler handler;
};

struct RouteMatch {
    const Route* route = nullptr;     // null: nothing matched
    bool pathKnown = false;           // some route has this path, with another method
    std::vector<std::string> params;  // captured elements, in order
};

class Router {
public:
    // Add a route; the pattern begins with "/".
    void add(std::string method, std::string_view pattern, Access access, RouteHandler handler);
    // Find the route for a method and a (decoded) path.
    RouteMatch match(std::string_view method, std::string_view path) const;

private:
    std::vector<Route> m_routes;
};

// Split a path into its elements after the leading "/"; "/a//b" keeps the
// empty element, so unusual paths never match by accident.
std::vector<std::string> SplitPath(std::string_view path);

}  // namespace velto::platform
