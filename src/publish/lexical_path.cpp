/*
 * Builds, splits, joins and compares paths purely as text. cleanPath does the central work: it
 * rebuilds a path element by element, and dirOf and joinPaths pass what they cut or glue together
 * through it, while baseOf returns the last element as written. relativePath first makes sure both
 * inputs are in cleaned form, then relativeOfCleanPaths walks them side by side. No function keeps
 * state between calls.
 */
#include "publish/lexical_path.hpp"

#include <algorithm>

namespace velto::publish {

namespace {

// Without anySeparator a backslash is an ordinary byte of a name.
bool isSep(char c, bool anySeparator) {
    return c == '/' || (anySeparator && c == '\\');
}

}  // namespace

// Uses `out` as a stack of kept elements while `r` reads forward: "a/b/../c" grows to "a/b", drops
// back to "a", then becomes "a/c".
std::string cleanPath(std::string_view path, bool anySeparator) {
    if (path.empty()) return ".";
    const std::size_t n = path.size();
    const bool rooted = isSep(path[0], anySeparator);
    std::string out;
    out.reserve(n);
    std::size_t r = 0;
    std::size_t dotdot = 0;  // out[:dotdot] is never removed by a ".."
    if (rooted) {
        out.push_back('/');
        r = 1;
        // The root slash is fixed, so "/.." stays "/".
        dotdot = 1;
    }
    auto endsElement = [&](std::size_t i) { return i == n || isSep(path[i], anySeparator); };
    while (r < n) {
        if (isSep(path[r], anySeparator)) {
            ++r;
        } else if (path[r] == '.' && endsElement(r + 1)) {
            // The element must end here, or names such as ".env" would lose their dot.
            ++r;
        } else if (path[r] == '.' && r + 1 < n && path[r + 1] == '.' && endsElement(r + 2)) {
            r += 2;
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') --w;
                // Cuts the last element together with its slash; stopping at `dotdot` keeps
                // "../a/.." from losing its leading "..".
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out.push_back('/');
                out.append("..");
                // A ".." kept here has nothing to cancel, so later ones must stack behind it:
                // "../.." stays as it is.
                dotdot = out.size();
            }
        } else {
            // A rooted `out` of size 1 is the bare "/", which already separates the first element.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
            std::size_t end = r;
            while (end < n && !isSep(path[end], anySeparator)) ++end;
            out.append(path.substr(r, end - r));
            r = end;
        }
    }
    if (out.empty()) return ".";
    return out;
}

std::string dirOf(std::string_view path, bool anySeparator) {
    std::size_t i = path.size();
    while (i > 0 && !isSep(path[i - 1], anySeparator)) --i;
    // Cleaning also drops the trailing slash left by the cut: "a/b/c" gives "a/b/", then "a/b".
    return cleanPath(path.substr(0, i), anySeparator);
}

std::string baseOf(std::string_view path, bool anySeparator) {
    if (path.empty()) return ".";
    while (!path.empty() && isSep(path.back(), anySeparator)) path.remove_suffix(1);
    // Only separators were there, so the path is the root.
    if (path.empty()) return "/";
    std::size_t i = path.size();
    while (i > 0 && !isSep(path[i - 1], anySeparator)) --i;
    return std::string(path.substr(i));
}

std::string joinPaths(std::string_view a, std::string_view b, bool anySeparator) {
    if (a.empty() && b.empty()) return "";
    if (a.empty()) return cleanPath(b, anySeparator);
    if (b.empty()) return cleanPath(a, anySeparator);
    std::string joined;
    joined.reserve(a.size() + 1 + b.size());
    // A leading slash in `b` doesn't restart at the root: "a" and "/b" give "a//b", cleaned to
    // "a/b".
    joined.append(a).push_back('/');
    joined.append(b);
    return cleanPath(joined, anySeparator);
}

namespace {

// Whether cleanPath would leave a path as it is (rooted or not); false for
// some that it would ("../a"), never true for one it would change.
bool isClean(std::string_view path, bool anySeparator) {
    if (path == "/") return true;
    // Only one slash is removed, so "//a" still shows an empty element and is rejected.
    if (path.starts_with('/')) path.remove_prefix(1);
    return isCleanRelative(path, anySeparator);
}

}  // namespace

std::optional<std::string> relativePath(std::string_view basePath, std::string_view targetPath,
                                        bool anySeparator) {
    // Paths made by joining clean parts (a walk's, a page's folder) are
    // related as they are, without cleaning copies of them.
    if (isClean(basePath, anySeparator) && isClean(targetPath, anySeparator))
        return relativeOfCleanPaths(basePath, targetPath);
    return relativeOfCleanPaths(cleanPath(basePath, anySeparator),
                                cleanPath(targetPath, anySeparator));
}

std::optional<std::string> relativeOfCleanPaths(std::string_view base, std::string_view targ) {
    // Equal paths have to leave here, because the loop below ends only at a differing element.
    if (base == targ) return ".";
    // "." on either side is the empty path, so climbing out of "docs" to the
    // project root gives "..", not "../.".
    if (base == ".") base = {};
    if (targ == ".") targ = {};
    const bool baseRooted = !base.empty() && base[0] == '/';
    const bool targRooted = !targ.empty() && targ[0] == '/';
    if (baseRooted != targRooted) return std::nullopt;

    // Step both paths element by element up to the first difference.
    const std::size_t bl = base.size();
    const std::size_t tl = targ.size();
    std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
    for (;;) {
        while (bi < bl && base[bi] != '/') ++bi;
        while (ti < tl && targ[ti] != '/') ++ti;
        // A path that has run out yields an empty element, which differs from the other's next
        // name.
        if (targ.substr(t0, ti - t0) != base.substr(b0, bi - b0)) break;
        if (bi < bl) ++bi;
        if (ti < tl) ++ti;
        b0 = bi;
        t0 = ti;
    }
    // A ".." left in the base cannot be undone without knowing the folder names.
    if (base.substr(b0, bi - b0) == "..") return std::nullopt;
    // The base is used up, so the target lies below it: "docs" to "docs/x" gives "x".
    if (b0 == bl) return std::string(targ.substr(t0));

    std::string out = "..";
    // One ".." is already written, so each slash in the rest of the base adds another: "a/b/c" to
    // "a/d" leaves "b/c" and gives "../../d".
    const auto ups = std::count(base.begin() + static_cast<std::ptrdiff_t>(b0), base.end(), '/');
    for (std::ptrdiff_t i = 0; i < ups; ++i) out.append("/..");
    if (t0 != tl) out.append("/").append(targ.substr(t0));
    return out;
}

bool isCleanRelative(std::string_view path, bool anySeparator) {
    if (path.empty()) return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view element = path.substr(start, end - start);
        if (element.empty() || element == "." || element == ".." ||
            (anySeparator && element.find('\\') != std::string_view::npos))
            return false;
        // A trailing slash doesn't pass: "a/" goes round once more with an empty element.
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string_view extensionOf(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/' || c == '\\') break;
        // The view points into the caller's text; a name like ".env" is all extension.
        if (c == '.') return path.substr(i - 1);
    }
    return {};
}

std::string toForwardSlashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace velto::publish
