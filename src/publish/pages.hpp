#pragma once

// Collecting the Markdown pages of a publish: every ".md" file under the
// documentation folder, and the project's README, each with the path the
// platform stores it under, a title and its text exactly as on disk.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "publish/walk.hpp"

namespace velto::publish {

// Read every file under `docsFolder` whose name ends in ".md" (exact case)
// into a page with Order 0, in lexical walk order, its FilePath relative to
// `root` (the project's absolute folder, forward slashes) with forward
// slashes. `docsFolder` is relative to `root` or absolute, and may also name
// a single file. Files for which `skip` returns true are passed over unread.
// Fail with "error walking docs directory: <cause>", where the cause may be
// "failed to read file <path>: <cause>" or "failed to get relative path:
// <cause>".
Result<std::vector<api::Page>> readMarkdownFiles(const std::string& root,
                                                 const std::string& docsFolder,
                                                 const WalkFilter& skip = {});

// Whether a page may be published under `filePath`: the platform keeps page
// names as UTF-8 text, so a name in other bytes never comes back as it was
// sent, and every publish would upload the page again and fail to delete
// the one it finds instead.
bool isPublishablePageName(std::string_view filePath);

// Refuse, before the lock is taken, a page under `docsFolder` (of the
// project in `root`) that
// isPublishablePageName refuses; the first such page, in walk order, is
// named with its bytes escaped: "page name is not UTF-8: <path>; rename the
// file". A name the system cannot open is refused as the walk refuses it
// (isRefusedName); a walk that fails otherwise is left to the steps that read
// the pages.
Status refuseUnpublishablePageNames(const std::string& root, const std::string& docsFolder,
                                    const std::vector<std::string>& pageExtensions = {});

// A Markdown file a publish found, not read yet.
struct PageSource {
    std::string diskPath;                        // as walked
    std::string FilePath;                        // relative to the root, forward slashes
    std::optional<util::FileIdentity> identity;  // from the walk, when it gave one
    bool seenRegular = false;                    // the walk saw a regular file there
};

// The pages of a walk, and how the walk ended after the last of them.
struct PageListing {
    std::vector<PageSource> pages;
    Status ended;  // the walk's own failure, met after the listed pages
};

// Find the pages readMarkdownFiles would read, in the same order, without
// reading them, so that they can be read on several threads (readPage). The
// failures of readMarkdownFiles other than reading end the listing: in
// `ended`, wrapped as "error walking docs directory: <cause>". Without
// `identities`, pages that their folders' listings show as plain files are
// not looked up, and carry no identity. Files ending in ".md" are pages,
// and so are those ending in one of `pageExtensions` (each with or without
// its dot, compared exactly as ".md" is).
PageListing listMarkdownFiles(const std::string& root, const std::string& docsFolder,
                              const WalkFilter& skip = {}, bool identities = true,
                              const std::vector<std::string>& pageExtensions = {});

// Whether a file of this name is a page: ".md", or one of `pageExtensions`.
bool isPageName(std::string_view name, const std::vector<std::string>& pageExtensions);

// Read a listed page: its text unchanged and its title. Fail with "failed to
// read file <path>: <cause>"; readMarkdownFiles wraps that as "error walking
// docs directory: <cause>".
Result<api::Page> readPage(const PageSource& source);

// Read the README at `diskPath` into a page with Order -1, its FilePath the
// configured path with forward slashes and its title "Introduction" when
// neither a heading nor the file name yields one. Fail with
// "failed to read README: <cause>".
Result<api::Page> processReadmeFile(const std::string& diskPath, std::string_view configuredPath);

// Return the text of the first level-one heading line ("# Title"), exactly as
// written; without one, a title made from the file name in `path`
// ("getting-started.md" gives "Getting Started"), possibly empty.
std::string extractTitle(std::string_view text, std::string_view path);

}  // namespace velto::publish
