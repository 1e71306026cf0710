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

// Whether every destination the remembered page looked up resolves as it
// did then: anything else, or a digest that cannot be made, reads the page.
bool resolvesAsBefore(const RewriteInputs& inputs, const CachedHash& known) {
    auto now = destinationsDigest(inputs, known.destinations);
    return now && HexDigest(*now) == known.destinationsDigest;
}

// Each encoded destination: its kind letter, then the decimal length of its
// path, ':' and the path (a path may hold any byte).
constexpr char kAssetLookup = 'a';
constexpr char kEntryLookup = 'e';

template <class Each>
bool forEachDestination(std::string_view encoded, Each each) {
    while (!encoded.empty()) {
        const char kind = encoded.front();
        const std::size_t colon = encoded.find(':');
        if ((kind != kAssetLookup && kind != kEntryLookup) || colon == std::string_view::npos ||
            colon < 2)
            return false;
        std::size_t size = 0;
        for (char digit : encoded.substr(1, colon - 1)) {
            if (digit < '0' || digit > '9' || size > encoded.size()) return false;
            size = size * 10 + static_cast<std::size_t>(digit - '0');
        }
        if (size > encoded.size() - colon - 1) return false;
        each(kind, encoded.substr(colon + 1, size));
        encoded.remove_prefix(colon + 1 + size);
    }
    return true;
}

// Whether every encoded destination finds the same with the assets stored
// by this run as with those the platform had before. Only the storage URLs
// can differ: a stored asset's cache-busting value is the local hash that
// the first rewrite already gave the assets the platform had.
bool resolveAlikeOnceStored(const RewriteInputs& inputs, std::string_view destinations) {
    bool alike = true;
    std::string key;
    const bool whole = forEachDestination(destinations, [&](char kind, std::string_view path) {
        if (!alike) return;
        key.assign(path);
        if (kind == kAssetLookup) {
            auto before = inputs.firstStorageUrls.find(key);
            auto now = inputs.storageUrls.find(key);
            const bool hadIt = before != inputs.firstStorageUrls.end();
            alike = hadIt == (now != inputs.storageUrls.end()) &&
                    (!hadIt || before->second == now->second);
        } else {
            alike = siteEntry(inputs.site, inputs.firstStorageUrls, key) ==
                    siteEntry(inputs.site, inputs.storageUrls, key);
        }
    });
    return whole && alike;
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
        if (known && !remote->needsUpload(source.FilePath, known->hash, false) &&
            resolvesAsBefore(reading.inputs, *known)) {
            local.hash = known->hash;
            local.size = known->size;
            local.cached = known;
            local.looked = true;
            takePaths();
            return {};
        }
    }
    VELTO_TRY(text, readJobText(job));
    takePaths();
    if (!remote) return {};
    const RewriteInputs& in = reading.inputs;
    LinkLookups lookups;
    rewriteMarkdownLinks(text, in.firstStorageUrls, in.assetHashes, local.page.FilePath, in.slug,
                         in.readmePath, in.site, &lookups);
    local.destinations = encodeDestinations(lookups);
    local.looked = true;
    if (reading.cache.enabled()) {
        VELTO_TRY(digest, destinationsDigest(in, local.destinations));
        local.destinationsDigest = std::move(digest);
    }
    return takeHash(local, text);
}

}  // namespace

Result<std::string> rewriteInputsDigest(const RewriteInputs& inputs, std::string_view project) {
    VELTO_TRY(md5, util::Md5::Create());
    auto add = [&md5](std::string_view part) {
        md5.update(part);
        md5.update(std::string_view("\0", 1));
    };
    add(project);
    add(inputs.slug);
    add(inputs.readmePath);
    // Where links are resolved from; which pages and assets they find there
    // is each page's own record.
    const LinkSite& site = inputs.site;
    add(site.docsFolder);
    add(site.assetRoot);
    add(site.siteRoot == markdown::SiteRoot::Documentation ? "documentation" : "project");
    return md5.hexDigest();
}

std::string encodeDestinations(const LinkLookups& lookups) {
    std::vector<std::pair<char, std::string_view>> all;
    all.reserve(lookups.assets.size() + lookups.entries.size());
    for (const std::string& key : lookups.assets) all.emplace_back(kAssetLookup, key);
    for (const std::string& path : lookups.entries) all.emplace_back(kEntryLookup, path);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::string out;
    for (const auto& [kind, path] : all) {
        out += kind;
        out += std::to_string(path.size());
        out += ':';
        out += path;
    }
    return out;
}

Result<std::string> destinationsDigest(const RewriteInputs& inputs, std::string_view destinations) {
    if (destinations.empty()) return std::string();
    VELTO_TRY(md5, util::Md5::Create());
    md5.update(destinations);
    // Each answer with a mark of whether it is there, so that no two
    // answers run together.
    auto add = [&md5](const PathMap& map, const std::string& key) {
        auto found = map.find(key);
        if (found == map.end()) {
            md5.update(std::string_view("-", 1));
            return;
        }
        md5.update(std::string_view("+", 1));
        md5.update(found->second);
        md5.update(std::string_view("\0", 1));
    };
    std::string key;
    const bool whole = forEachDestination(destinations, [&](char kind, std::string_view path) {
        key.assign(path);
        if (kind == kAssetLookup) {
            add(inputs.firstStorageUrls, key);
            add(inputs.assetHashes, key);
        } else {
            const auto entry = siteEntry(inputs.site, inputs.firstStorageUrls, key);
            const char answer = static_cast<char>('0' + static_cast<int>(entry));
            md5.update(std::string_view(&answer, 1));
        }
    });
    // A record this program did not write vouches for nothing.
    if (!whole) return Fail(Error("unreadable page destinations"));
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
        // A page none of whose destinations the stored assets answer
        // otherwise is rewritten to its first text: not read again.
        const std::string& destinations =
            local.cached ? local.cached->destinations : local.destinations;
        if (local.looked && !local.hash.empty() && resolveAlikeOnceStored(inputs, destinations))
            return {};
        VELTO_TRY(page, finalPage(inputs, local));
        VELTO_TRY_STATUS(takeHash(local, page.Markdown));
        local.page.Title = std::move(page.Title);
        return {};
    });
}

}  // namespace velto::publish
