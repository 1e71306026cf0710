/*
 * Turns a link's destination into a project path and asks the project what lies there.
 * resolveTarget first sets external links aside, then splits off the query and fragment, has
 * resolvedPath join the rest to the page's folder, and stops at a path that climbs out of the
 * project before any lookup. PathBuilder does the joining, so what reaches the lookup is clean and
 * uses "/".
 */
#include "markdown/resolve.hpp"

#include <vector>

#include "markdown/page.hpp"
#include "util/url.hpp"

namespace velto::markdown {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The elements of a relative path, "." dropped and "name/.." cancelled;
// ".." that climbs above the start is kept.
class PathBuilder {
public:
    void add(std::string_view path) {
        std::size_t i = 0;
        while (i < path.size()) {
            std::size_t end = i;
            while (end < path.size() && !isSeparator(path[end])) ++end;
            const std::string_view element = path.substr(i, end - i);
            i = end + 1;
            if (element.empty() || element == ".") continue;
            // A ".." cancels a name but not another "..": "a/../../b" drops "a", keeps the second
            // ".." and gives "../b".
            if (element == ".." && !m_elements.empty() && m_elements.back() != "..")
                m_elements.pop_back();
            else
                m_elements.push_back(element);
        }
    }
    // Drop the last element, if any ("." stays ".").
    void up() {
        if (!m_elements.empty()) m_elements.pop_back();
    }
    std::string text() const {
        if (m_elements.empty()) return ".";
        std::string out;
        for (std::string_view element : m_elements) {
            if (!out.empty()) out.push_back('/');
            out.append(element);
        }
        return out;
    }

private:
    // Views into the text given to add(), which must stay alive until text() is called.
    std::vector<std::string_view> m_elements;
};

bool climbsOut(std::string_view path) {
    // PathBuilder can leave ".." just at the front, so testing the start is enough. The slash
    // keeps a name such as "..notes" from counting as a climb.
    return path == ".." || path.starts_with("../");
}

std::string joined(std::string_view folder, std::string_view name) {
    PathBuilder path;
    path.add(folder);
    path.add(name);
    return path.text();
}

}  // namespace

std::string resolvedPath(std::string_view pagePath, std::string_view path,
                         const ProjectView& project) {
    // Decoded before it is cut into elements, so "%2F" separates folders and "%2E%2E" climbs.
    // `decoded` must outlive `out`, which holds views into it.
    const std::string decoded = util::PercentDecode(path);
    std::string_view target = decoded;
    PathBuilder out;
    if (target.starts_with('/')) {
        if (project.siteRoot == SiteRoot::Documentation) out.add(project.docsFolder);
        out.add(target.substr(1));
        return out.text();
    }
    out.add(pagePath);
    out.up();
    // As the publish has always read it: "../" climbs from the page's
    // folder, and a page at the top has no folder to climb out of.
    if (target.starts_with("./")) {
        target.remove_prefix(2);
    } else if (target.starts_with("../")) {
        // For the page "a.md" this drops nothing, so "../x.md" gives "x.md", while "../../x.md"
        // keeps one ".." and ends up Outside.
        out.up();
        target.remove_prefix(3);
    }
    out.add(target);
    return out.text();
}

Resolution resolveTarget(std::string_view pagePath, std::string_view destination,
                         const ProjectView& project) {
    Resolution result;
    if (util::HasUrlScheme(destination) || destination.starts_with("//") ||
        destination.starts_with("\\\\"))
        return result;
    // Split before the escapes are decoded, so "%23" in a file name does not start a fragment.
    const TargetParts parts = splitTarget(destination);
    result.query = parts.query;
    result.fragment = parts.fragment;
    if (parts.path.empty()) {
        result.kind = Resolution::SamePage;
        result.path = pagePath;
        return result;
    }
    std::string path = resolvedPath(pagePath, parts.path, project);
    if (climbsOut(path)) {
        result.kind = Resolution::Outside;
        return result;
    }
    switch (project.lookup(path)) {
        case Entry::Page:
            result.kind = Resolution::Page;
            break;
        case Entry::Asset:
            result.kind = Resolution::Asset;
            break;
        case Entry::File:
            result.kind = Resolution::Unpublished;
            break;
        case Entry::Missing:
            result.kind = Resolution::Missing;
            break;
        case Entry::Folder:
            result.kind = Resolution::Folder;
            // index.md wins over README.md. If neither is a page, the kind stays Folder and the
            // path is the folder's own.
            for (std::string_view index : {"index.md", "README.md"}) {
                std::string page = joined(path, index);
                if (project.lookup(page) != Entry::Page) continue;
                result.kind = Resolution::FolderIndex;
                path = std::move(page);
                break;
            }
            break;
    }
    result.path = std::move(path);
    return result;
}

TargetParts splitTarget(std::string_view target) {
    // "a.md?x#y" is cut at 4 and 6. In "a#b?c" both cuts fall at 1, so the query is empty and the
    // fragment is "#b?c".
    const std::size_t pathEnd = std::min(target.find_first_of("?#"), target.size());
    const std::size_t hash = std::min(target.find('#', pathEnd), target.size());
    return {target.substr(0, pathEnd), target.substr(pathEnd, hash - pathEnd), target.substr(hash)};
}

}  // namespace velto::markdown
