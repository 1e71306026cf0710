#pragma once

// Link rewriting, run on every page before it is compared and uploaded.
//
// Pages are written to work in the project's folder tree, but the platform
// serves them from elsewhere: images must point at the platform's storage, and
// links between pages must be relative in the form the platform's page routes
// understand (the README is served at the service's root, so its links go
// under "<slug>/pages/" and links to it become "../.."). Image URLs carry the
// local file's content hash as a "v" parameter, so a changed image changes the
// text of every page that shows it: the page is uploaded again and readers'
// caches miss. The rewritten text is what gets hashed, so the rewrite must be
// deterministic: the same input always gives the same bytes.
//
// Both passes replace every non-overlapping match of their pattern from left
// to right with leftmost-first semantics; text outside matches is copied
// unchanged, so line ends, a byte-order mark and bytes that are not UTF-8
// survive as they are. Targets are resolved against the page's own path with
// text operations only (forward slashes and backslashes both separate
// folders); nothing on disk is consulted.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/resolve.hpp"
#include "publish/path_map.hpp"

namespace velto::publish {

// Return `text` after the image pass and then the page-link pass. `pagePath`
// is the page's FilePath, `readmePath` the README path as configured.
std::string transformMarkdownLinks(std::string_view text, const PathMap& storageUrls,
                                   const PathMap& assetHashes, std::string_view pagePath,
                                   std::string_view serviceSlug, std::string_view readmePath);

// Return `text` after the image pass alone: every image link whose target
// resolves to a key of `storageUrls` points at that URL, with the asset's hash
// from `assetHashes` as a cache-busting parameter when there is one.
std::string transformImageLinks(std::string_view text, const PathMap& storageUrls,
                                const PathMap& assetHashes, std::string_view pagePath);

// What a publish knows of the project besides its asset maps: where the
// documentation folder lies, what a target starting with "/" is relative
// to, and which pages it sends. With it, rewriting also reaches the links
// the two patterns miss (reference definitions, raw HTML, targets in angle
// brackets or with a fragment or a title, images beside their page, folder
// links), and an asset link finds its file whatever the folder's depth.
struct LinkSite {
    // The documentation folder relative to the project, clean, with "/";
    // "." for the project itself.
    std::string docsFolder = ".";
    // What leads every stored asset path: assets are stored relative to the
    // documentation folder's parent, so this is the folder's own name.
    std::string assetRoot;
    markdown::SiteRoot siteRoot = markdown::SiteRoot::Project;
    // The project paths of every page the publish sends, README included,
    // and of every folder that holds one.
    std::unordered_set<std::string> pages;
    std::unordered_set<std::string> folders;

    // Return the site for a documentation folder written as configured
    // (relative to `projectRoot`, or absolute), with no pages yet.
    static LinkSite forFolder(std::string_view projectRoot, std::string_view docsFolder,
                              markdown::SiteRoot siteRoot);
    // Count `path` (relative to the project) as a page, and its folders.
    void addPage(std::string_view path);
    // The stored asset path of the file at project path `path`; empty when
    // the file lies outside the documentation folder.
    std::string assetPath(std::string_view path) const;
};

// What one site-aware rewrite asked of the publish's knowledge: the stored
// asset paths it looked up in the storage URLs (and their cache-busting
// values), and the project paths whose entry (page, asset, folder, missing)
// it asked for. With the settings every page shares, these answers decide
// the rewritten text, so a page whose answers are all unchanged is
// rewritten to the same bytes. Paths may repeat.
struct LinkLookups {
    std::vector<std::string> assets;
    std::vector<std::string> entries;
};

// What the site holds at the project path `path`, as the rewrite looks it
// up: a page sent, an asset the platform holds, a folder, or nothing.
markdown::Entry siteEntry(const LinkSite& site, const PathMap& storageUrls,
                          const std::string& path);

// Rewrite `text` in place, as transformMarkdownLinks and transformImageLinks
// return it; a text with no link is left untouched (and not copied).
void rewriteMarkdownLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                          std::string_view pagePath, std::string_view serviceSlug,
                          std::string_view readmePath);
// The same with what the publish knows of the project (`storageUrls` and
// `assetHashes` keyed by stored asset paths): every match of the two
// patterns outside code is rewritten as above, with the site's root and
// asset paths, and every other link the page model finds that leads to a
// page, a folder's index page or a stored asset has its destination
// rewritten the same way, keeping its fragment and title. Every lookup is
// added to `lookups` when given.
void rewriteMarkdownLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                          std::string_view pagePath, std::string_view serviceSlug,
                          std::string_view readmePath, const LinkSite& site,
                          LinkLookups* lookups = nullptr);
void rewriteImageLinks(std::string& text, const PathMap& storageUrls, const PathMap& assetHashes,
                       std::string_view pagePath);

// Whether `text` could hold code: every kind starts with a backtick, a tilde
// fence, an indent of four spaces or a tab, or "<!--". A page without any of
// them (most prose) is rewritten, and its title found, without a scan.
bool mayHoldCode(std::string_view text);

// Return `url` with "v=<value>" appended as a query parameter ("?" or "&" as
// the URL needs); unchanged when `value` is empty.
std::string addCacheBusting(std::string_view url, std::string_view value);

// Return the project path a link target in the page at `pagePath` points at.
std::string resolveLinkTarget(std::string_view pagePath, std::string_view target);

// A link target resolved against its page, and whether it came out in the
// form cleanPath gives without being cleaned.
struct ResolvedLink {
    std::string path;
    bool clean = false;
};

// What the links of one page are resolved against, worked out once for all
// of them: a page holds many links, and the general resolution cleans and
// copies the page's folder for each. Keeps a view of `pagePath`.
class LinkBase {
public:
    explicit LinkBase(std::string_view pagePath);

    std::string_view page() const { return m_page; }
    // The page's folder, as dirOf gives it.
    const std::string& folder() const { return m_folder; }

    // resolveLinkTarget(page, target): a target that is already clean needs
    // only joining to the (clean) folder it is relative to; anything else
    // takes the general way.
    ResolvedLink resolve(std::string_view target) const;

private:
    const std::string& parent() const;

    std::string_view m_page;
    std::string m_folder;
    mutable std::optional<std::string> m_parent;
};

}  // namespace velto::publish
