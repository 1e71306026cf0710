#include "publish/page_texts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "publish/links.hpp"
#include "publish/read_file.hpp"
#include "util/bounded_pool.hpp"
#include "util/cores.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

// Run `work(i)` for every index below `count` on every core; return the
// failure of the lowest index that failed, as a run one by one would meet it.
template <class Work>
std::optional<ItemFailure> forEachIndex(std::size_t count, Work work) {
    std::vector<std::optional<Error>> failures(count);
    const std::size_t workers = util::WorkerCount();
    // Each index writes only its own slot.
    util::ForEachIndex(count, workers, [&](std::size_t i) {
        if (Status done = work(i); !done) failures[i] = std::move(done).error();
    });
    for (std::size_t i = 0; i < count; ++i)
        if (failures[i]) return ItemFailure{i, std::move(*failures[i])};
    return std::nullopt;
}

Result<api::Page> readJob(const RewriteInputs& inputs, const PageJob& job) {
    if (job.isReadme) return processReadmeFile(job.source.diskPath, inputs.readmePath);
    return readPage(job.source);
}

// A page's text alone, failing as readJob does: its title is needed only
// when the page is sent, and the upload reads the page again.
Result<std::string> readJobText(const PageJob& job) {
    auto text = job.source.seenRegular ? readSeenFile(job.source.diskPath)
                                       : readWholeFile(job.source.diskPath);
    if (text) return text;
    const Error& cause = text.error();
    if (job.isReadme) return Fail(Error::Wrap("failed to read README", cause));
    return Fail(Error::WrapText(
        fmt::format("failed to read file {}: {}", job.source.diskPath, cause.text()), cause));
}

// The hash and size of a page's final text; the text itself is let go.
Status takeHash(LocalPage& local, const std::string& text) {
    VELTO_TRY(hash, util::ComputeMD5String(text));
    local.hash = std::move(hash);
    local.size = static_cast<std::int64_t>(text.size());
    return {};
}

Status readOne(const PageReading& reading, PageJob& job, LocalPage& local) {
    PageSource& source = job.source;
    local.page.Order = job.isReadme ? -1 : 0;
    if (reading.cache.enabled()) {
        local.identity = source.identity;
        if (!local.identity)
            if (auto identity = util::IdentifyFile(source.diskPath)) local.identity = *identity;
    }
    // The job's paths are the page's once nothing needs them for a message.
    auto takePaths = [&] {
        local.diskPath = std::move(source.diskPath);
        local.page.FilePath = std::move(source.FilePath);
    };
    const RemotePageIndex* remote = reading.remote;
    if (remote && local.identity && !reading.forceUpload) {
        const CachedHash* known =
            reading.cache.find(CacheKind::Page, source.diskPath, *local.identity);
        if (known && !remote->needsUpload(source.FilePath, known->hash, false)) {
            local.hash = known->hash;
            local.size = known->size;
            local.cached = known;
            takePaths();
            return {};
        }
    }
    VELTO_TRY(text, readJobText(job));
    takePaths();
    if (!remote) return {};
    const RewriteInputs& in = reading.inputs;
    rewriteMarkdownLinks(text, in.firstStorageUrls, in.assetHashes, local.page.FilePath, in.slug,
                         in.readmePath, in.site);
    return takeHash(local, text);
}

}  // namespace

Result<std::string> rewriteInputsDigest(const RewriteInputs& inputs, std::string_view project) {
    std::vector<const PathMap::value_type*> urls;
    urls.reserve(inputs.firstStorageUrls.size());
    for (const auto& entry : inputs.firstStorageUrls) urls.push_back(&entry);
    std::sort(urls.begin(), urls.end(), [](auto* a, auto* b) { return a->first < b->first; });
    VELTO_TRY(md5, util::Md5::Create());
    auto add = [&md5](std::string_view part) {
        md5.update(part);
        md5.update(std::string_view("\0", 1));
    };
    add(project);
    add(inputs.slug);
    add(inputs.readmePath);
    // Links to pages and folders are rewritten once their target is a
    // page: a page added or removed may change the others' texts.
    const LinkSite& site = inputs.site;
    add(site.docsFolder);
    add(site.assetRoot);
    add(site.siteRoot == markdown::SiteRoot::Documentation ? "documentation" : "project");
    std::vector<std::string_view> pages(site.pages.begin(), site.pages.end());
    std::sort(pages.begin(), pages.end());
    for (std::string_view page : pages) add(page);
    add("-");
    for (const auto* entry : urls) {
        add(entry->first);
        add(entry->second);
        auto hash = inputs.assetHashes.find(entry->first);
        add(hash == inputs.assetHashes.end() ? std::string_view("-") : hash->second);
    }
    return md5.hexDigest();
}

std::optional<ItemFailure> readPages(std::vector<PageJob>& jobs, const PageReading& reading,
                                     std::vector<LocalPage>& pages) {
    pages.assign(jobs.size(), LocalPage{});
    // Each worker fills only its own page from its own job.
    return forEachIndex(jobs.size(),
                        [&](std::size_t i) { return readOne(reading, jobs[i], pages[i]); });
}

Result<api::Page> finalPage(const RewriteInputs& inputs, const LocalPage& local) {
    PageJob job{{local.diskPath, local.page.FilePath, std::nullopt, false}, local.page.Order == -1};
    VELTO_TRY(page, readJob(inputs, job));
    // Once new assets are stored, the page is rewritten as the next run will
    // rewrite it, with every asset the platform then has: the same bytes.
    const PathMap& urls = inputs.assetsStored ? inputs.storageUrls : inputs.firstStorageUrls;
    rewriteMarkdownLinks(page.Markdown, urls, inputs.assetHashes, page.FilePath, inputs.slug,
                         inputs.readmePath, inputs.site);
    return page;
}

std::optional<ItemFailure> refreshFinalHashes(const std::vector<LocalPage*>& pages,
                                              const RemotePageIndex& remote,
                                              const RewriteInputs& inputs) {
    // Each worker changes only its own page.
    return forEachIndex(pages.size(), [&](std::size_t i) -> Status {
        LocalPage& local = *pages[i];
        if (!remote.find(local.page.FilePath)) {
            local.hash.clear();
            local.size = 0;
            return {};
        }
        VELTO_TRY(page, finalPage(inputs, local));
        VELTO_TRY_STATUS(takeHash(local, page.Markdown));
        local.page.Title = std::move(page.Title);
        return {};
    });
}

}  // namespace velto::publish
