/*
 * Filters a publish's page and asset lists in place: a page's path is matched as it stands, an
 * asset's is first rebuilt from the documentation folder.
 */
#include "publish/exclude.hpp"

#include "publish/lexical_path.hpp"

namespace velto::publish {

void excludePages(PageListing& listing, const project::GlobList& exclude) {
    if (exclude.empty()) return;
    std::erase_if(listing.pages,
                  [&](const PageSource& page) { return exclude.matches(page.FilePath); });
}

void excludeAssets(std::vector<LocalAsset>& assets, const project::GlobList& exclude,
                   const std::string& docsFolder) {
    if (exclude.empty()) return;
    const std::string folder = toForwardSlashes(cleanPath(docsFolder));
    std::erase_if(assets, [&](const LocalAsset& asset) {
        // RelativePath starts with the documentation folder's own name.
        const std::string& relative = asset.RelativePath;
        const std::size_t slash = relative.find('/');
        const std::string inside =
            slash == std::string::npos ? relative : relative.substr(slash + 1);
        // With `docsFolder` "site/docs", "docs/img/a.png" becomes "img/a.png" and is matched as
        // "site/docs/img/a.png"; for "." no prefix is added, so patterns see "img/a.png".
        return exclude.matches(folder == "." ? inside : folder + "/" + inside);
    });
}

}  // namespace velto::publish
