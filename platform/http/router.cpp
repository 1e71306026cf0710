/*
 * Splits route patterns and request paths into elements by the same rule and picks the route for a
 * method and path. Routes are tried in the order they were added and the first whose path and
 * method both fit wins, so a literal pattern must be added before a wildcard that would also take
 * its paths. The route found is a pointer into the router's own list, so adding a route afterwards
 * may leave it dangling.
 */
#include "platform/http/router.hpp"

namespace velto::platform {
namespace {

bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& elements,
             std::vector<std::string>& params) {
    params.clear();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == "*") {
            if (i >= elements.size()) return false;
            std::string rest = elements[i];
            for (std::size_t k = i + 1; k < elements.size(); ++k) rest += "/" + elements[k];
            params.push_back(std::move(rest));
            return true;
        }
        if (i >= elements.size()) return false;
        if (pattern[i] == "{}") {
            if (elements[i].empty()) return false;
            params.push_back(elements[i]);
        } else if (pattern[i] != elements[i]) {
            return false;
        }
    }
    return pattern.size() == elements.size();
}

}  // namespace

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> out;
    if (path.starts_with('/')) path.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
        auto end = path.find('/', start);
        out.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

void Router::add(std::string method, std::string_view pattern, Access access,
                 RouteHandler handler) {
    m_routes.push_back(Route{std::move(method), SplitPath(pattern), access, std::move(handler)});
}

RouteMatch Router::match(std::string_view method, std::string_view path) const {
    auto elements = SplitPath(path);
    // HEAD is answered like GET; the server library sends no body for it.
    std::string_view wanted = method == "HEAD" ? "GET" : method;
    RouteMatch result;
    std::vector<std::string> params;
    for (const auto& route : m_routes) {
        if (!matches(route.pattern, elements, params)) continue;
        if (route.method != wanted) {
            // The search goes on, since a later route may have this path with the wanted method;
            // pathKnown can therefore be true beside a route that was found.
            result.pathKnown = true;
            continue;
        }
        result.route = &route;
        result.params = std::move(params);
        return result;
    }
    return result;
}

}  // namespace velto::platform
