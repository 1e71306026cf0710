/*
 * Sorts a destination into one of three kinds; an External result returns early, with path and
 * fragment left empty.
 */
#include "check/link_target.hpp"

#include "util/url.hpp"

namespace velto::check {

LinkTarget parseLinkTarget(std::string_view destination) {
    LinkTarget target;
    if (util::HasUrlScheme(destination) || destination.starts_with("//") ||
        destination.starts_with("\\\\"))
        return target;
    const std::size_t hash = destination.find('#');
    if (hash != std::string_view::npos)
        target.fragment = util::PercentDecode(destination.substr(hash + 1));
    std::string_view path = destination.substr(0, hash);
    path = path.substr(0, path.find('?'));
    target.kind = path.empty() ? LinkTarget::SamePage : LinkTarget::Local;
    // Decoding comes after both cuts, so an encoded "#" stays in the path: "a%23b.md" becomes
    // "a#b.md" with no fragment.
    target.path = util::PercentDecode(path);
    return target;
}

}  // namespace velto::check
