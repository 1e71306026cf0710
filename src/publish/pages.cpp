/*
 * Finds the Markdown pages of a project and turns them into page records, in two stages: a walk
 * that names the files, then a read that loads text and derives a title. listMarkdownFiles drives
 * the walk and hands its entries to listPage, which filters them and appends a PageSource;
 * readPage loads one such source, and readMarkdownFiles runs both stages in turn. A walk failure
 * travels beside the pages already found, so a caller must look at the listing's ended status as
 * well as its pages. Pages and the README share extractTitle, which falls back on the file name.
 */
#include "publish/pages.hpp"

#include <fmt/format.h>

#include "console/escape.hpp"
#include "markdown/page.hpp"
#include "publish/lexical_path.hpp"
#include "publish/links.hpp"
#include "publish/read_file.hpp"
#include "publish/regex.hpp"
#include "publish/walk.hpp"
#include "util/path.hpp"
#include "util/utf8.hpp"

namespace velto::publish {

namespace {

// A fixed ASCII set: unlike std::isspace it does not vary with the locale, and bytes above 127, as
// in UTF-8 names, can be passed without undefined behaviour.
bool isTitleSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "beta--release_notes.md" gives "Beta Release Notes".
std::string titleFromFileName(std::string_view path) {
    std::size_t start = path.find_last_of("/\\");
    std::string_view name = start == std::string_view::npos ? path : path.substr(start + 1);
    // Only the last extension goes: "a.b.md" keeps "a.b". A bare ".md" leaves nothing, and so an
    // empty title.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);

    std::string title;
    std::size_t i = 0;
    auto isGap = [](char c) { return c == '-' || c == '_' || isTitleSpace(c); };
    // Each round skips a run of gaps and copies one word, so doubled, leading or trailing
    // separators add no spaces: "beta--release_notes" grows as "Beta", "Beta Release", "Beta
    // Release Notes".
    while (i < name.size()) {
        while (i < name.size() && isGap(name[i])) ++i;
        // Trailing gaps end here; without this check name[i] below would read past the end.
        if (i == name.size()) break;
        if (!title.empty()) title.push_back(' ');
        const char first = name[i];
        // Only an ASCII letter is raised, so the first byte of a multi-byte character stays
        // intact. The rest of the word keeps its case.
        title.push_back(first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A')
                                                     : first);
        for (++i; i < name.size() && !isGap(name[i]); ++i) title.push_back(name[i]);
    }
    return title;
}

// Name one walked file as a page, or skip it.
Status listPage(const WalkEntry& entry, const std::string& root, const WalkFilter& skip,
                const std::vector<std::string>& pageExtensions, std::vector<PageSource>& pages) {
    // The name test comes before the filter, so a filter that remembers what it skips hears only
    // of files that would have been pages.
    if (entry.isFolder || !isPageName(entry.path, pageExtensions)) return {};
    if (skip && skip(entry)) return {};
    auto relative = relativePath(root, entry.path);
    if (!relative) {
        return Fail(
            Error::Wrap("failed to get relative path",
                        Error(fmt::format("Rel: can't make {} relative to {}", entry.path, root))));
    }
    pages.push_back({entry.path, toForwardSlashes(*relative), entry.identity, entry.isRegular});
    return {};
}

}  // namespace

bool isPageName(std::string_view name, const std::vector<std::string>& pageExtensions) {
    const std::string_view extension = extensionOf(name);
    if (extension == ".md") return true;
    for (const std::string& more : pageExtensions)
        if (more.starts_with('.')
                ? extension == more
                : extension.size() == more.size() + 1 && extension.ends_with(more))
            return true;
    return false;
}

bool isPublishablePageName(std::string_view filePath) {
    // Steps by whole characters, not bytes; the first sequence that does not decode refuses the
    // name. An empty path passes.
    for (std::size_t i = 0; i < filePath.size();) {
        auto c = util::DecodeUtf8(filePath, i);
        if (!c) return false;
        i += c->length;
    }
    return true;
}

Status refuseUnpublishablePageNames(const std::string& root, const std::string& docsFolder,
                                    const std::vector<std::string>& pageExtensions) {
    // Names alone: the pages' listing is what the run's own walk makes of
    // the same folder, without looking a plain file up.
    const PageListing listing = listMarkdownFiles(root, docsFolder, {}, false, pageExtensions);
    // Names are tested before the walk's own ending, so a bad name listed ahead of a failure is
    // the one reported.
    for (const PageSource& page : listing.pages)
        if (!isPublishablePageName(page.FilePath))
            return Fail(fmt::format("page name is not UTF-8: {}; rename the file",
                                    console::EscapeControls(page.FilePath)));
    // A name the system cannot open would fail the run once it holds the lock.
    if (!listing.ended && listing.ended.error().cause() &&
        isRefusedName(*listing.ended.error().cause()))
        return Fail(*listing.ended.error().cause());
    return {};
}

PageListing listMarkdownFiles(const std::string& root, const std::string& docsFolder,
                              const WalkFilter& skip, bool identities,
                              const std::vector<std::string>& pageExtensions) {
    PageListing listing;
    // Pages are named relative to the project's root, so walk from an
    // absolute folder.
    const std::string folder = cleanPath(docsFolder, util::BackslashSeparates());
    const std::string start = util::IsAbsoluteOnHost(folder) ? folder : joinPaths(root, folder);
    // The callback appends to the listing by reference, so pages found before a failure stay in
    // it.
    auto walked = walkTree(
        start,
        [&](const WalkEntry& entry) {
            return listPage(entry, root, skip, pageExtensions, listing.pages);
        },
        [&pageExtensions](std::string_view name) { return isPageName(name, pageExtensions); },
        identities ? FileDetail::LookedUp : FileDetail::ListingOnly);
    if (!walked) listing.ended = Fail(Error::Wrap("error walking docs directory", walked.error()));
    return listing;
}

Result<api::Page> readPage(const PageSource& source) {
    auto text = readWholeFile(source.diskPath);
    if (!text) {
        const Error& cause = text.error();
        return Fail(Error::WrapText(
            fmt::format("failed to read file {}: {}", source.diskPath, cause.text()), cause));
    }
    api::Page page;
    page.FilePath = source.FilePath;
    // The title must be taken before the next line moves the text away.
    page.Title = extractTitle(*text, page.FilePath);
    page.Markdown = std::move(*text);
    page.Order = 0;
    return page;
}

Result<std::vector<api::Page>> readMarkdownFiles(const std::string& root,
                                                 const std::string& docsFolder,
                                                 const WalkFilter& skip) {
    PageListing listing = listMarkdownFiles(root, docsFolder, skip);
    std::vector<api::Page> pages;
    pages.reserve(listing.pages.size());
    for (const auto& source : listing.pages) {
        auto page = readPage(source);
        if (!page) return Fail(Error::Wrap("error walking docs directory", page.error()));
        pages.push_back(std::move(*page));
    }
    // Checked after the reads, so an unreadable page listed before the walk's failure is reported
    // first.
    VELTO_TRY_STATUS(listing.ended);
    return pages;
}

Result<api::Page> processReadmeFile(const std::string& diskPath, std::string_view configuredPath) {
    auto text = readWholeFile(diskPath);
    if (!text) return Fail(Error::Wrap("failed to read README", text.error()));
    api::Page page;
    page.FilePath = toForwardSlashes(configuredPath);
    page.Title = extractTitle(*text, diskPath);
    // The file name has been tried by now: without a heading, "README.md" already gives "README".
    // This is left for a name such as "_.md", which holds only gaps.
    if (page.Title.empty()) page.Title = "Introduction";
    page.Markdown = std::move(*text);
    // Below the 0 that readPage gives, so the README comes first in ascending order.
    page.Order = -1;
    return page;
}

std::string extractTitle(std::string_view text, std::string_view path) {
    // Only a page that could hold front matter or code needs its model: in
    // any other the first title line is the title, as it always was.
    if (markdown::findFrontMatter(text) || mayHoldCode(text)) {
        std::string title = markdown::pageTitle(text, markdown::scanPage(text));
        return title.empty() ? titleFromFileName(path) : title;
    }
    // The match is a view into the caller's text, hence the copy into a string on return.
    re2::StringPiece title;
    if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), headingPattern(), &title))
        return std::string(title.data(), title.size());
    return titleFromFileName(path);
}

}  // namespace velto::publish
