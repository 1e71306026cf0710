/*
 * Turns the link and image targets of one service's pages into URLs of this server. AddPage fills
 * the page and folder sets beforehand, since ResolveLink looks targets up there and in the
 * stored-file callback. ResolveLink first settles what the URL's text alone decides, then reduces
 * the rest to a page path and puts the reader or storage base before it.
 */
#include "platform/reader/links.hpp"

#include <vector>

#include "markdown/resolve.hpp"
#include "platform/store/paths.hpp"
#include "util/url.hpp"

namespace velto::platform::reader {
namespace {

std::string_view folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

}  // namespace

// For "a/b/c.md" this adds the folders "a" and "a/b" besides ".". The sets absorb repeats, so
// pages may be added in any order and more than once.
void AddPage(LinkSite& site, std::string_view path) {
    site.pages.emplace(path);
    site.folders.emplace(".");
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        site.folders.emplace(path.substr(0, slash));
}

// Both texts feed one stack of elements: "docs/x/p.md" with "../c.md" pushes "docs" and "x", pops
// "x" and gives "docs/c.md". A leading slash counts for nothing, so "/c.md" stays within the
// page's folder. A target that ends exactly at the top, such as ".." from "docs/p.md", also gives
// an empty string.
std::string JoinPagePath(std::string_view pagePath, std::string_view target) {
    std::vector<std::string> parts;
    auto add = [&parts](std::string_view text) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("/\\", start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view element = text.substr(start, end - start);
            if (element == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
            } else if (!element.empty() && element != ".") {
                parts.emplace_back(element);
            }
            start = end + 1;
        }
        return true;
    };
    if (!add(folderOf(pagePath)) || !add(target)) return {};
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out.push_back('/');
        out += part;
    }
    return out;
}

std::string ResolveLink(const LinkSite& site, std::string_view pagePath, std::string_view url,
                        bool image) {
    if (url.empty() || url.starts_with('#')) return std::string(url);
    // Storage URLs of this service as the publish wrote them: the same file,
    // asked of this server by whatever name the reader reached it.
    if (!site.publicStorage.empty() && url.starts_with(site.publicStorage))
        return site.storageBase + std::string(url.substr(site.publicStorage.size()));
    // This comes after the storage test because a public storage URL may carry a scheme itself and
    // would be returned unchanged here.
    if (util::HasUrlScheme(url) || url.starts_with("//")) return std::string(url);

    // For "a%20b.md?v=1#top", `rest` is "?v=1#top", `fragment` is "#top" and `target` is "a b.md".
    // Further down, storage URLs get `rest` back and reader URLs just the fragment.
    const std::size_t cut = url.find_first_of("?#");
    const std::string_view rest = cut == std::string_view::npos ? "" : url.substr(cut);
    const std::string_view fragment =
        rest.find('#') == std::string_view::npos ? "" : rest.substr(rest.find('#'));
    const std::string target = util::PercentDecode(url.substr(0, cut));
    if (target.empty()) return std::string(url);  // only a query or fragment

    const std::string readmeLinkPrefix = site.slug + "/pages/";
    if (target == "../.." || target == "../../") {
        // The publish's link from a page back to the README.
        return site.readerBase + std::string(fragment);
    }
    std::string path;
    // On the README, "s/pages/docs/a.md" with slug "s" names "docs/a.md", counted from the top and
    // not from the README's folder.
    if (pagePath == site.readmePath && target.starts_with(readmeLinkPrefix)) {
        path = JoinPagePath("", std::string_view(target).substr(readmeLinkPrefix.size()));
        if (path.empty()) return std::string(url);
    } else {
        // What the check and the publish make of the same target.
        const markdown::ProjectView view{".", markdown::SiteRoot::Project,
                                         [&site](const std::string& at) {
                                             // Pages are asked first, so a path known both as a
                                             // page and as a stored file counts as a page.
                                             if (site.pages.contains(at))
                                                 return markdown::Entry::Page;
                                             if (site.isStoredFile && site.isStoredFile(at))
                                                 return markdown::Entry::Asset;
                                             if (site.folders.contains(at))
                                                 return markdown::Entry::Folder;
                                             return markdown::Entry::Missing;
                                         }};
        const markdown::Resolution resolved = markdown::resolveTarget(pagePath, url, view);
        // A climb above the project leads nowhere the reader knows: as written.
        if (resolved.kind == markdown::Resolution::Outside) return std::string(url);
        path = resolved.path;
        if (resolved.kind == markdown::Resolution::Asset)
            return site.storageBase + EscapeUrlPath(path) + std::string(rest);
    }

    if (!image) {
        if (path == site.readmePath) return site.readerBase + std::string(fragment);
        if (site.pages.contains(path))
            return site.readerBase + EscapeUrlPath(path) + std::string(fragment);
    }
    // The README branch above does not sort out assets, so its links to stored files are
    // recognised here.
    if (image || (site.isStoredFile && site.isStoredFile(path)))
        return site.storageBase + EscapeUrlPath(path) + std::string(rest);
    // A page the service does not have: the reader says so on its own page.
    return site.readerBase + EscapeUrlPath(path) + std::string(fragment);
}

}  // namespace velto::platform::reader
