#include "publish/orchestrate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "api/client.hpp"
#include "product/user_errors.hpp"
#include "project/project.hpp"
#include "publish/api_spec.hpp"
#include "publish/asset_upload.hpp"
#include "publish/assets.hpp"
#include "publish/compare.hpp"
#include "publish/drift_record.hpp"
#include "publish/exclude.hpp"
#include "publish/hash_cache.hpp"
#include "publish/lexical_path.hpp"
#include "publish/list_text.hpp"
#include "publish/page_texts.hpp"
#include "publish/page_upload.hpp"
#include "publish/pages.hpp"
#include "publish/project_files.hpp"
#include "publish/reporter.hpp"
#include "publish/service_lock.hpp"
#include "publish/sync_guard.hpp"
#include "publish/writer.hpp"
#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/hash.hpp"
#include "util/interrupt.hpp"
#include "util/path.hpp"
#include "util/path_text.hpp"
#include "util/sort_runs.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;

// What every stage reads: the service, the settings and the project folder.
struct Context {
    const ServiceTarget& target;
    const PublishSettings& settings;
    // The project's root, resolved, which every configured path is joined to.
    const fs::path& root;
    // The project folder, resolved, as the hash cache names it.
    std::string project;
    // Where every line of the run goes.
    Reporter& out;
};

// The platform's page list and asset list; the assets are asked for only
// when the pages came back.
struct RemoteLists {
    Result<std::vector<api::PageRecord>> pages = Fail("not fetched");
    Result<std::vector<api::AssetRecord>> assets = Fail("not fetched");
};

// `cache` holds the lists the platform sent last time, and keeps the ones it
// sends now.
RemoteLists fetchRemoteLists(const ServiceTarget& target, HashCache& cache) {
    RemoteLists lists;
    // A service that a dry run would create has nothing on the platform yet.
    if (target.serviceID.empty()) {
        lists.pages = std::vector<api::PageRecord>{};
        lists.assets = std::vector<api::AssetRecord>{};
        return lists;
    }
    // The requests go out as ever; a platform that knows the kept lists'
    // validators answers them without the lists.
    lists.pages = target.reads.GetServicePages(target.token, target.serviceID,
                                               cache.keptPages(target.serviceID));
    if (lists.pages)
        lists.assets = target.reads.GetServiceAssets(target.token, target.serviceID,
                                                     cache.keptAssets(target.serviceID));
    return lists;
}

// The hash cache of the project folder, and why it cannot be used or kept
// (shown once at the end).
struct CacheState {
    HashCache cache;
    std::optional<Error> problem;
};

// The hash cache, when the settings ask for one and the user's cache folder
// is known.
CacheState openHashCache(const Context& ctx) {
    CacheState state;
    if (!ctx.settings.hashCache) return state;
    auto folder = util::UserCacheFolder();
    if (!folder) {
        state.problem = std::move(folder).error();
        return state;
    }
    auto file = HashCache::FileFor(*folder / "velto", ctx.project);
    if (!file) {
        state.problem = std::move(file).error();
        return state;
    }
    state.cache = HashCache::Load(*file, ctx.project);
    return state;
}

// The files a page links to that a publish uploads as assets whatever their
// extension, when the project asks for it.
std::unordered_set<std::string> linkedFiles(const Context& ctx, const WalkFilter& skip) {
    const PublishSettings& settings = ctx.settings;
    if (!settings.uploadLinkedFiles) return {};
    return findLinkedFiles(
        project::rootText(ctx.root),
        {settings.docsFolder, settings.readmePath, settings.pageExtensions, settings.siteRoot},
        skip);
}

// What the collect stage found in the project.
struct LocalFiles {
    std::vector<LocalPage> pages;
    std::optional<LocalPage> readme;
    std::vector<LocalAsset> assets;
    // The asset URLs and hashes the pages are rewritten with.
    RewriteInputs rewrite;
};

// What the collect stage hands on: the local files (or why they could not
// be had), the platform's lists fetched meanwhile, and the hash cache, which
// is kept whatever the outcome.
struct Collected {
    CacheState cache;
    RemoteLists remote;
    // The platform's pages by path, once their list arrived. It points into
    // the list's records, which stay where they are when the list moves.
    std::optional<RemotePageIndex> remoteIndex;
    Result<LocalFiles> files = Fail("not collected");
};

std::chrono::system_clock::time_point now(const PublishSettings& settings) {
    return settings.clock ? settings.clock() : std::chrono::system_clock::now();
}

Status checkInterrupt() {
    if (util::InterruptRequested()) return Fail("interrupted");
    return {};
}

// Point the maps at the assets the platform already has: the inputs of
// every page's first rewrite.
void seedAssetMaps(RewriteInputs& rewrite, const std::vector<LocalAsset>& assets,
                   const std::vector<api::AssetRecord>& remoteAssets) {
    // First remote record per path wins, as a front-to-back search would find.
    std::unordered_map<std::string_view, const api::AssetRecord*> remoteByPath;
    for (const auto& record : remoteAssets) remoteByPath.try_emplace(record.Path, &record);
    for (const auto& asset : assets) {
        auto twin = remoteByPath.find(asset.RelativePath);
        if (twin == remoteByPath.end()) continue;
        rewrite.storageUrls[asset.RelativePath] = twin->second->StorageURL;
        rewrite.assetHashes[asset.RelativePath] = asset.Hash;
    }
    rewrite.firstStorageUrls = rewrite.storageUrls;
}

// Read every page and the README on every core, rewriting each once the
// platform's lists and the local assets are known; fail as reading them one
// by one in walk order would. Remembers what was read in the hash cache.
Status readAllPages(const Context& ctx, PageListing listing, std::optional<PageSource> readmeSource,
                    const Result<std::vector<LocalAsset>>& scannedAssets,
                    std::chrono::system_clock::time_point readsBegan, Collected& into,
                    LocalFiles& files) {
    std::vector<PageJob> jobs;
    jobs.reserve(listing.pages.size() + 1);
    for (auto& source : listing.pages) jobs.push_back({std::move(source), false});
    if (readmeSource) jobs.push_back({std::move(*readmeSource), true});
    for (const PageJob& job : jobs) files.rewrite.site.addPage(job.source.FilePath);

    HashCache& cache = into.cache.cache;
    const bool known = scannedAssets && into.remote.pages && into.remote.assets;
    if (known) {
        seedAssetMaps(files.rewrite, *scannedAssets, *into.remote.assets);
        VELTO_TRY(digest, rewriteInputsDigest(files.rewrite, ctx.project));
        cache.setPageInputs(std::move(digest));
        into.remoteIndex.emplace(*into.remote.pages);
    }
    std::vector<LocalPage> done;
    auto failed = readPages(jobs,
                            {files.rewrite, cache, into.remoteIndex ? &*into.remoteIndex : nullptr,
                             ctx.settings.forceUpload},
                            done);
    // The pages' failures come first, then the walk's, then the README's.
    const std::size_t pageCount = listing.pages.size();
    if (failed && failed->index < pageCount)
        return Fail(Error::Wrap("failed to read markdown files",
                                Error::Wrap("error walking docs directory", failed->error)));
    if (!listing.ended)
        return Fail(Error::Wrap("failed to read markdown files", listing.ended.error()));
    if (failed) return Fail(Error::Wrap("failed to process README file", failed->error));
    if (readmeSource) {
        files.readme = std::move(done.back());
        done.pop_back();
    }
    files.pages = std::move(done);
    if (known) {
        auto remember = [&](const LocalPage& p) {
            if (p.cached)
                cache.keep(CacheKind::Page, *p.cached);
            else if (p.identity)
                cache.remember(
                    CacheKind::Page, p.diskPath,
                    {*p.identity, p.hash, p.size, false, p.destinations, p.destinationsDigest},
                    readsBegan);
        };
        for (const auto& page : files.pages) remember(page);
        if (files.readme) remember(*files.readme);
    }
    return {};
}

// Walk and read the pages while the hash cache, the asset scan and the
// platform's two lists are under way; take the results of those before the
// pages are read (each page is rewritten and hashed as soon as it is read,
// so that only the texts that may be sent stay in memory), and report them
// in the order of the steps, so the output is the same as when run one by
// one.
Status collectInto(const Context& ctx, Collected& into, LocalFiles& files) {
    const auto readsBegan = now(ctx.settings);
    fs::path docs = ctx.root / ctx.settings.docsFolder;
    auto docsInfo = util::StatIfPresent(docs);
    if (!docsInfo) return Fail(Error::Wrap("could not access docs directory", docsInfo.error()));
    if (!*docsInfo) return Fail(product::DocsNotFoundError(ctx.settings.docsFolder));
    fs::path readmeDisk = ctx.root / ctx.settings.readmePath;
    auto readmeInfo = util::StatIfPresent(readmeDisk);
    bool readmePresent = readmeInfo && *readmeInfo;

    // Shared by the walk and the asset scan; it guards itself.
    OutsideLinks outsideLinks(ctx.root);
    WalkFilter skipOutside = [&outsideLinks](const WalkEntry& entry) {
        return outsideLinks.skip(entry);
    };
    // Beside the walk: the hash cache, then the platform's lists (the cache
    // holds their validators) and the asset scan that takes hashes from it
    // (hashing is the cost that grows with the project).
    CacheState cacheState;
    std::promise<void> cacheRead;
    std::shared_future<void> cacheLoaded = cacheRead.get_future().share();
    auto remoteLists = std::async(std::launch::async, [&] {
        cacheState = openHashCache(ctx);
        cacheRead.set_value();
        return fetchRemoteLists(ctx.target, cacheState.cache);
    });
    auto localScan = std::async(std::launch::async, [&] {
        const std::unordered_set<std::string> linked = linkedFiles(ctx, skipOutside);
        cacheLoaded.wait();
        return scanDocsForAssets(project::rootText(ctx.root), docs.string(),
                                 ctx.settings.assetExtensions, skipOutside, &cacheState.cache,
                                 &linked);
    });

    ctx.out.info("Scanning local files...");
    auto spinner = ctx.out.startStep("Reading documentation files...");
    // Without the hash cache nothing needs the pages' identities, so the
    // walk does not look them up.
    PageListing listing = listMarkdownFiles(project::rootText(ctx.root), docs.string(), skipOutside,
                                            ctx.settings.hashCache, ctx.settings.pageExtensions);
    std::optional<PageSource> readmeSource;
    if (readmePresent)
        readmeSource = PageSource{readmeDisk.string(), toForwardSlashes(ctx.settings.readmePath),
                                  std::nullopt, false};
    Result<std::vector<LocalAsset>> scannedAssets = localScan.get();
    const project::GlobList exclude(ctx.settings.exclude);
    excludePages(listing, exclude);
    if (scannedAssets) excludeAssets(*scannedAssets, exclude, ctx.settings.docsFolder);
    into.remote = remoteLists.get();
    into.cache = std::move(cacheState);
    if (auto read = readAllPages(ctx, std::move(listing), std::move(readmeSource), scannedAssets,
                                 readsBegan, into, files);
        !read) {
        spinner->fail();
        return read;
    }
    if (files.readme) {
        auto same = std::find_if(files.pages.begin(), files.pages.end(), [&](const LocalPage& p) {
            return p.page.FilePath == files.readme->page.FilePath;
        });
        if (same != files.pages.end()) {
            files.pages.erase(same);
            ctx.out.info(
                fmt::format("DEBUG: Removed README from pages array to avoid duplication: {}",
                            files.readme->page.FilePath));
        }
    }
    spinner->succeed(
        fmt::format("Found {} documentation file(s)", files.pages.size() + (files.readme ? 1 : 0)));

    auto assetSpinner = ctx.out.startStep("Scanning for images and media...");
    if (!scannedAssets) {
        assetSpinner->fail();
        return Fail(Error::Wrap("failed to scan for assets", scannedAssets.error()));
    }
    files.assets = std::move(*scannedAssets);
    for (const auto& asset : files.assets)
        if (asset.identity)
            into.cache.cache.remember(CacheKind::Asset, asset.FilePath,
                                      {*asset.identity, asset.Hash, 0}, readsBegan);
    assetSpinner->succeed(fmt::format("Found {} image(s) and media file(s)", files.assets.size()));
    for (const auto& path : outsideLinks.paths())
        ctx.out.warning(
            fmt::format("Skipping {}: it links to a file outside the project folder", path));
    return {};
}

// The collect stage: the project's pages, README and assets, with the
// platform's lists fetched meanwhile. Every task it starts ends inside it.
Collected collect(const Context& ctx) {
    Collected collected;
    LocalFiles files{{},
                     {},
                     {},
                     {ctx.settings.slug,
                      ctx.settings.readmePath,
                      {},
                      {},
                      {},
                      false,
                      LinkSite::forFolder(project::rootText(ctx.root), ctx.settings.docsFolder,
                                          ctx.settings.siteRoot)}};
    Status done = collectInto(ctx, collected, files);
    if (done)
        collected.files = std::move(files);
    else
        collected.files = Fail(std::move(done).error());
    return collected;
}

// The fetch stage: the platform's lists, fetched while the pages were
// walked, shown in the order of the steps.
Status fetchRemoteState(const Context& ctx, const RemoteLists& lists) {
    ctx.out.info("Checking remote state...");
    auto pagesSpinner = ctx.out.startStep("Fetching remote documentation...");
    if (!lists.pages) {
        pagesSpinner->fail();
        return Fail(Error::Wrap("failed to get remote pages", lists.pages.error()));
    }
    pagesSpinner->succeed(fmt::format("Found {} remote file(s)", lists.pages->size()));

    auto assetsSpinner = ctx.out.startStep("Fetching remote assets...");
    if (!lists.assets) {
        assetsSpinner->fail();
        return Fail(Error::Wrap("failed to get remote assets", lists.assets.error()));
    }
    assetsSpinner->succeed(fmt::format("Found {} remote asset(s)", lists.assets->size()));
    return {};
}

// The platform's state as the compare and apply stages read it.
struct RemoteState {
    const std::vector<api::PageRecord>& pages;
    const RemotePageIndex& index;
    const std::vector<api::AssetRecord>& assets;
};

struct Changes {
    PageComparison pages;
    bool readmeChanged = false;
    AssetComparison assets;
    // The configured OpenAPI file as compared; Changed when it is to be sent.
    ApiSpecReport apiSpec;
    // Deletions and uploads of the same content, named as moves.
    std::vector<FileMove> pageMoves;
    std::vector<FileMove> assetMoves;

    std::size_t pageChanges() const { return pages.toUpload.size() + (readmeChanged ? 1 : 0); }
    bool pagesToDo() const { return pageChanges() > 0 || !pages.toDelete.empty(); }
    bool assetsToDo() const { return !assets.toUpload.empty() || !assets.toDelete.empty(); }
    bool apiSpecToDo() const { return apiSpec.status == ApiSpecStatus::Changed; }
};

// Compare the configured OpenAPI file with the service's specification on
// the platform (with force-upload it always counts as changed), so that a
// changed specification alone is a change to publish.
Result<ApiSpecReport> compareApiSpec(const Context& ctx) {
    ApiSpecReport spec;
    const std::string& configured = ctx.settings.apiSpecPath;
    if (configured.empty()) return spec;
    spec.file.path = configured;
    fs::path path = ctx.root / configured;
    auto present = util::StatIfPresent(path);
    if (!present) return Fail(Error::Wrap("could not access API spec file", present.error()));
    if (!*present) {
        spec.status = ApiSpecStatus::Missing;
        return spec;
    }
    spec.status = ApiSpecStatus::Changed;
    if (ctx.settings.forceUpload) return spec;
    auto hash = util::ComputeFileHash(path);
    if (!hash) return Fail(Error::Wrap("failed to calculate API spec file hash", hash.error()));
    spec.file.hash = *hash;
    spec.file.size = (*present)->size;
    std::optional<api::ApiSpec> stored;
    const ServiceTarget& target = ctx.target;
    if (!target.serviceID.empty()) {
        auto existing = target.reads.GetServiceApiSpec(target.token, target.serviceID);
        if (!existing)
            return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
        stored = std::move(*existing);
    }
    if (stored) spec.previousHash = stored->Hash;
    if (stored && stored->Hash == *hash) spec.status = ApiSpecStatus::Unchanged;
    return spec;
}

// Name as moves the deleted pages (and assets) whose content a new one has.
void findChangeMoves(const LocalFiles& files, const RemoteState& remote, Changes& c) {
    std::vector<PathHash> gone, added;
    for (const auto& path : c.pages.toDelete)
        if (const api::PageRecord* record = remote.index.find(path))
            gone.push_back({path, record->Hash});
    for (const LocalPage* page : c.pages.toUpload)
        if (!remote.index.find(page->page.FilePath))
            added.push_back({page->page.FilePath, page->hash});
    if (c.readmeChanged && !remote.index.find(files.readme->page.FilePath))
        added.push_back({files.readme->page.FilePath, files.readme->hash});
    c.pageMoves = findMoves(gone, added);

    gone.clear();
    added.clear();
    std::unordered_map<std::string_view, std::string_view> remoteAssets;
    for (const auto& record : remote.assets) remoteAssets.try_emplace(record.Path, record.Hash);
    for (const auto& path : c.assets.toDelete)
        if (auto found = remoteAssets.find(path); found != remoteAssets.end())
            gone.push_back({path, found->second});
    for (const auto& asset : c.assets.toUpload)
        if (!remoteAssets.contains(asset.RelativePath))
            added.push_back({asset.RelativePath, asset.Hash});
    c.assetMoves = findMoves(gone, added);
}

// The compare stage: what to send and what to remove.
Result<Changes> compare(const Context& ctx, const LocalFiles& files, const RemoteState& remote) {
    const bool force = ctx.settings.forceUpload;
    ctx.out.info("Determining changes...");
    Changes c;
    c.pages = comparePages(files.pages, remote.pages, remote.index, force);
    ctx.out.infoLines(c.pages.debug);
    // The README's reasons are shown once, when the final texts are compared.
    c.readmeChanged = decideReadmeUpload(files.readme ? &*files.readme : nullptr, remote.pages,
                                         c.pages.toDelete, force, false)
                          .upload;
    c.assets = compareAssets(files.assets, remote.assets, force);
    ctx.out.info(
        fmt::format("DEBUG: Assets to delete from compareAssets: {}", ListText(c.assets.toDelete)));
    VELTO_TRY(apiSpec, compareApiSpec(ctx));
    c.apiSpec = std::move(apiSpec);
    findChangeMoves(files, remote, c);
    return c;
}

// What the report says of the compared OpenAPI file: one still to be sent
// keeps the report's first status until it is.
ApiSpecReport reportedApiSpec(const ApiSpecReport& compared) {
    ApiSpecReport shown = compared;
    if (shown.status == ApiSpecStatus::Changed) shown.status = ApiSpecReport{}.status;
    return shown;
}

std::string movesText(const std::vector<FileMove>& moves) {
    std::vector<std::string> pairs;
    pairs.reserve(moves.size());
    for (const auto& move : moves) pairs.push_back(fmt::format("{} -> {}", move.from, move.to));
    return JoinComma(pairs);
}

void printSummary(const Context& ctx, const LocalFiles& files, const Changes& c) {
    if (c.pagesToDo()) {
        ctx.out.info(fmt::format("Documentation changes: {} to upload, {} to delete",
                                 c.pageChanges(), c.pages.toDelete.size()));
        if (!c.pages.toUpload.empty()) {
            std::vector<std::string> paths;
            for (const LocalPage* p : c.pages.toUpload) paths.push_back(p->page.FilePath);
            ctx.out.info(fmt::format("Pages to upload: {}", JoinComma(paths)));
        }
        if (c.readmeChanged)
            ctx.out.info(fmt::format("README to upload: {}", files.readme->page.FilePath));
        if (!c.pages.toDelete.empty())
            ctx.out.info(fmt::format("Files to delete: {}", JoinComma(c.pages.toDelete)));
        if (!c.pageMoves.empty())
            ctx.out.info(fmt::format("Pages moved: {}", movesText(c.pageMoves)));
    }
    if (c.assetsToDo()) {
        ctx.out.info(fmt::format("Asset changes: {} to upload, {} to delete",
                                 c.assets.toUpload.size(), c.assets.toDelete.size()));
        if (!c.assets.toUpload.empty()) {
            std::vector<std::string> paths;
            for (const auto& a : c.assets.toUpload) paths.push_back(a.RelativePath);
            ctx.out.info(fmt::format("Assets to upload: {}", JoinComma(paths)));
        }
        if (!c.assets.toDelete.empty())
            ctx.out.info(fmt::format("Assets to delete: {}", JoinComma(c.assets.toDelete)));
        if (!c.assetMoves.empty())
            ctx.out.info(fmt::format("Assets moved: {}", movesText(c.assetMoves)));
    }
}

// Bring every page to the hash of its final text once new assets are
// stored: each is rewritten again, with their URLs and hashes.
Status rewriteWithNewAssets(LocalFiles& files, const RemotePageIndex& index) {
    files.rewrite.assetsStored = true;
    std::vector<LocalPage*> all;
    all.reserve(files.pages.size() + 1);
    for (auto& page : files.pages) all.push_back(&page);
    if (files.readme) all.push_back(&*files.readme);
    if (auto failed = refreshFinalHashes(all, index, files.rewrite))
        return Fail(Error::Wrap("failed to read markdown files", failed->error));
    return {};
}

// Uploading new assets gives the pages that link them new final texts, so
// this step updates `files` in place.
Status publishAssets(const Context& ctx, const Changes& c, const RemotePageIndex& index,
                     LocalFiles& files, PublishReport& report) {
    const ServiceTarget& target = ctx.target;
    if (!c.assets.toUpload.empty()) {
        auto uploaded = uploadAssets(target, c.assets.toUpload, ctx.out);
        if (!uploaded) return Fail(Error::Wrap("failed to upload assets", uploaded.error()));
        for (const auto& asset : c.assets.toUpload) {
            FileEntry entry{asset.RelativePath, asset.Size, asset.Hash, std::nullopt};
            if (auto url = uploaded->find(asset.RelativePath);
                url != uploaded->end() && target.writer.sends())
                entry.storageUrl = url->second;
            report.assets.uploaded.push_back(std::move(entry));
        }
        for (auto& [path, url] : *uploaded) files.rewrite.storageUrls[path] = url;
        // New assets get their cache-busting hash at once, as the next run
        // gives it them: the texts sent now are the ones it computes, so it
        // finds nothing to send again.
        for (const auto& asset : c.assets.toUpload)
            files.rewrite.assetHashes[asset.RelativePath] = asset.Hash;
        VELTO_TRY_STATUS(rewriteWithNewAssets(files, index));
    }
    VELTO_TRY_STATUS(checkInterrupt());
    if (!c.assets.toDelete.empty()) {
        if (auto deleted = deleteAssets(target, c.assets.toDelete, ctx.out); !deleted)
            return Fail(Error::Wrap("failed to delete assets", deleted.error()));
        for (const auto& path : c.assets.toDelete)
            report.assets.deleted.push_back({path, std::nullopt, std::nullopt, std::nullopt});
    }
    return {};
}

Status publishConfiguredApiSpec(const Context& ctx, const ApiSpecReport& compared,
                                PublishReport& report) {
    const std::string& configured = ctx.settings.apiSpecPath;
    if (compared.status == ApiSpecStatus::Missing) {
        ctx.out.warning(fmt::format("API spec file '{}' does not exist, skipping", configured));
        return {};
    }
    if (compared.status != ApiSpecStatus::Changed) return {};
    // Already compared with the platform's record: send it without asking
    // again. Nothing is shown for what is not sent.
    QuietReporter quiet;
    Reporter& events = ctx.target.writer.sends() ? ctx.out : quiet;
    VELTO_TRY_STATUS(publishApiSpec(ctx.target, ctx.root / configured, configured, true, events,
                                    report.apiSpec));
    report.apiSpec.previousHash = compared.previousHash;
    return {};
}

Status updateRegister(const Context& ctx, const LocalFiles& files) {
    std::unique_ptr<ShownStep> spinner;
    const ServiceTarget& target = ctx.target;
    if (target.writer.sends()) spinner = ctx.out.startStep("Updating asset registry...");
    auto entries = createAssetRegister(files.assets, files.rewrite.storageUrls);
    if (auto updated = target.writer.UpdateAssetRegister(target.token, target.serviceID, entries);
        !updated) {
        if (spinner) spinner->fail();
        return Fail(Error::Wrap("failed to update asset register", updated.error()));
    }
    if (spinner) spinner->succeed("Asset registry updated");
    return {};
}

// The apply stage: send the changes through the writer, in the order that
// keeps every page's links valid, recording each step in the report.
Status apply(const Context& ctx, const Changes& changes, const RemoteState& remote,
             LocalFiles& files, PublishReport& report) {
    ctx.out.info(ctx.target.writer.sends() ? "Uploading changes..."
                                           : "Planning changes (dry run: nothing is sent)...");
    report.step = "assets";
    VELTO_TRY_STATUS(publishAssets(ctx, changes, remote.index, files, report));
    VELTO_TRY_STATUS(checkInterrupt());
    report.step = "api-spec";
    VELTO_TRY_STATUS(publishConfiguredApiSpec(ctx, changes.apiSpec, report));
    VELTO_TRY_STATUS(checkInterrupt());
    report.step = "pages";
    if (changes.pagesToDo()) {
        const RewriteInputs& rewrite = files.rewrite;
        if (auto uploaded = uploadDocumentationPages(
                ctx.target, files.pages, files.readme ? &*files.readme : nullptr, remote.pages,
                ctx.settings.forceUpload, report.pages,
                [&rewrite](const LocalPage& page) { return finalPage(rewrite, page); }, ctx.out);
            !uploaded)
            return Fail(Error::Wrap("failed to upload documentation", uploaded.error()));
    }
    report.step = "asset-register";
    if (changes.assetsToDo()) VELTO_TRY_STATUS(updateRegister(ctx, files));
    return {};
}

// The report's entry for a page as it stands.
// (A text that holds a dry run's stand-in URL differs from the platform's,
// so such a page is never among the unchanged ones.)
FileEntry pageEntry(const LocalPage& local) {
    return {local.page.FilePath, local.size, local.hash, std::nullopt};
}

// The finish stage, part one: everything local that the run neither sent
// nor removed is unchanged (listed when the settings ask for it); the lists
// are sorted by path so that a report reads the same on every run (uploads
// finish in any order).
void completeReport(const Context& ctx, const LocalFiles& files, PublishReport& report) {
    auto pathsOf = [](const std::vector<FileEntry>& entries) {
        std::unordered_set<std::string_view> paths;
        paths.reserve(entries.size());
        for (const auto& e : entries) paths.insert(e.path);
        return paths;
    };
    if (ctx.settings.listUnchanged) {
        const auto uploadedPages = pathsOf(report.pages.uploaded);
        auto addPage = [&](const LocalPage& page) {
            if (!uploadedPages.contains(page.page.FilePath))
                report.pages.unchanged.push_back(pageEntry(page));
        };
        for (const auto& page : files.pages) addPage(page);
        if (files.readme) addPage(*files.readme);
        const auto uploadedAssets = pathsOf(report.assets.uploaded);
        for (const auto& asset : files.assets)
            if (!uploadedAssets.contains(asset.RelativePath))
                report.assets.unchanged.push_back(
                    {asset.RelativePath, asset.Size, asset.Hash, std::nullopt});
    }
    auto byPath = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
    for (FileChanges* list : {&report.pages, &report.assets})
        for (auto* entries : {&list->uploaded, &list->deleted, &list->unchanged})
            util::SortRuns(*entries, byPath);  // mostly in order already
}

// The finish stage, part two, run whatever the outcome: write what the run
// learned, since a hash stays true of its file. A cache that cannot be kept
// costs the next run time, nothing else, so it only earns one DEBUG line.
void keepHashCache(const Context& ctx, CacheState& state) {
    // A cache that someone else could have written was neither read nor is
    // written; the run only says so.
    if (const auto& refused = state.cache.refusal())
        ctx.out.info(fmt::format("DEBUG: Hash cache not used: {}", refused->text()));
    Status kept =
        state.problem ? Status(Fail(*state.problem)) : state.cache.save(now(ctx.settings));
    if (!kept) ctx.out.info(fmt::format("DEBUG: Hash cache not saved: {}", kept.error().text()));
}

// The record of what the platform held after this machine's last publish
// of the service, when the settings keep one. A service a dry run would
// create has none; a cache folder that cannot be told gives none.
std::optional<DriftRecord> openDriftRecord(const Context& ctx) {
    const ServiceTarget& target = ctx.target;
    if (!ctx.settings.driftRecord || target.serviceID.empty()) return std::nullopt;
    auto folder = DriftRecordFolder();
    if (!folder) return std::nullopt;
    auto file = DriftRecord::FileFor(*folder, target.reads.platformURL(), target.serviceID);
    if (!file) return std::nullopt;
    DriftRecord record = DriftRecord::Load(*file, target.reads.platformURL(), target.serviceID);
    record.setSlug(ctx.settings.slug);
    return record;
}

// The pages and assets someone else changed on the platform since the
// record was written, and that this run would overwrite or delete.
void detectDrift(const DriftRecord& record, const LocalFiles& files, const RemoteState& remote,
                 PublishReport& report) {
    DriftRecord::Hashes local;
    for (const auto& page : files.pages) local.emplace(page.page.FilePath, page.hash);
    if (files.readme) local.emplace(files.readme->page.FilePath, files.readme->hash);
    std::vector<RemoteHash> platform;
    platform.reserve(remote.pages.size());
    for (const auto& page : remote.pages) platform.push_back({page.FilePath, page.Hash});
    report.pages.drifted = findDrift(platform, record.pages(), local);

    local.clear();
    platform.clear();
    for (const auto& asset : files.assets) local.emplace(asset.RelativePath, asset.Hash);
    for (const auto& asset : remote.assets) platform.push_back({asset.Path, asset.Hash});
    report.assets.drifted = findDrift(platform, record.assets(), local);
}

// The checks the settings ask for before anything changes: a change made
// on the platform by someone else is named (and refused with failOnDrift),
// and a run that would delete more than the limit allows is refused.
Status checkBeforeChanging(const Context& ctx, const Changes& c, const RemoteState& remote,
                           const PublishReport& report) {
    for (const auto& path : report.pages.drifted)
        ctx.out.warning(
            fmt::format("Page {} was changed on the platform since this machine last published it; "
                        "publishing replaces that change",
                        path));
    for (const auto& path : report.assets.drifted)
        ctx.out.warning(fmt::format(
            "Asset {} was changed on the platform since this machine last published it; "
            "publishing replaces that change",
            path));
    if (const auto& limit = ctx.settings.maxDelete)
        VELTO_TRY_STATUS(checkDeletions(*limit, remote.pages.size() + remote.assets.size(),
                                        c.pages.toDelete, c.assets.toDelete));
    if (ctx.settings.failOnDrift &&
        (!report.pages.drifted.empty() || !report.assets.drifted.empty())) {
        std::vector<std::string> paths = report.pages.drifted;
        paths.insert(paths.end(), report.assets.drifted.begin(), report.assets.drifted.end());
        return Fail(
            fmt::format("refusing to replace changes made on the platform since this machine last "
                        "published: {}; take them into the project's files, or publish without "
                        "--no-overwrite and with config.onDrift: warn to replace them",
                        JoinComma(paths)));
    }
    return {};
}

// The MD5 of the local file each page on the platform was published from,
// by which docs check knows a page that now lives under another name. A
// page whose platform hash stayed what it was keeps the file hash it had,
// so a run the hash cache spared from reading its pages reads none here
// either; after a run that failed part of the way only the pages it sent
// are hashed anew. A file that cannot be hashed has no entry, which claims
// nothing.
void keepSources(DriftRecord& record, const DriftRecord::Hashes& before, const LocalFiles& files,
                 const PublishReport& report, bool whole) {
    std::unordered_map<std::string_view, const LocalPage*> local;
    for (const auto& page : files.pages) local.emplace(page.page.FilePath, &page);
    if (files.readme) local.emplace(files.readme->page.FilePath, &*files.readme);
    DriftRecord::Hashes sources;
    auto hashAnew = [&](const std::string& path) {
        auto page = local.find(path);
        if (page == local.end()) return;
        if (auto hash = util::ComputeFileHash(page->second->diskPath))
            sources[path] = std::move(*hash);
    };
    std::unordered_set<std::string_view> sent;
    for (const auto& entry : report.pages.uploaded) sent.insert(entry.path);
    for (const auto& [path, hash] : record.pages()) {
        const std::string* kept = record.source(path);
        auto was = before.find(path);
        const bool same = was != before.end() && !hash.empty() && was->second == hash;
        if (kept && (whole ? same : !sent.contains(path)))
            sources[path] = *kept;
        else if (whole || sent.contains(path))
            hashAnew(path);
    }
    record.sources() = std::move(sources);
}

// Write down what the platform holds now. After a whole run that is every
// local page and asset, at the hash its upload gave when it was sent (a new
// page's final hash is left to its upload to make); after a run that failed
// part of the way, the old record with what the report says was sent or
// removed, since the rest is not known. An unknown hash is kept as empty,
// which claims nothing.
void keepDriftRecord(const Context& ctx, DriftRecord& record, const LocalFiles& files,
                     const PublishReport& report, bool whole) {
    if (!ctx.target.writer.sends()) return;
    // Most runs change nothing, and rewriting thousands of entries as they
    // were is a good share of such a run.
    const DriftRecord loaded = record;
    const DriftRecord::Hashes& before = loaded.pages();
    if (whole) {
        record.pages().clear();
        record.assets().clear();
        for (const auto& page : files.pages) record.pages()[page.page.FilePath] = page.hash;
        if (files.readme) record.pages()[files.readme->page.FilePath] = files.readme->hash;
        for (const auto& asset : files.assets) record.assets()[asset.RelativePath] = asset.Hash;
    }
    auto update = [](DriftRecord::Hashes& hashes, const FileChanges& changes) {
        for (const auto& entry : changes.uploaded) hashes[entry.path] = entry.hash.value_or("");
        for (const auto& entry : changes.deleted) hashes.erase(entry.path);
    };
    update(record.pages(), report.pages);
    update(record.assets(), report.assets);
    keepSources(record, before, files, report, whole);
    if (record.stored() && record.sameAs(loaded)) return;
    // A record that cannot be kept only leaves the next run with less to say.
    if (auto saved = record.save(); !saved)
        ctx.out.info(fmt::format("DEBUG: Platform record not saved: {}", saved.error().text()));
}

// The stages after collect, in order. With `lockNow`, the lock is taken
// only once the checks before changing passed, by calling it.
Status publishCollected(const Context& ctx, Collected& collected, PublishReport& report,
                        const std::function<Status()>& lockNow) {
    if (!collected.files) return Fail(collected.files.error());
    LocalFiles& files = *collected.files;
    VELTO_TRY_STATUS(checkInterrupt());
    report.step = "remote-state";
    VELTO_TRY_STATUS(fetchRemoteState(ctx, collected.remote));
    if (!collected.remoteIndex) collected.remoteIndex.emplace(*collected.remote.pages);
    const RemoteState remote{*collected.remote.pages, *collected.remoteIndex,
                             *collected.remote.assets};
    report.step = "compare";
    std::optional<DriftRecord> record = openDriftRecord(ctx);
    VELTO_TRY(changes, compare(ctx, files, remote));
    report.apiSpec = reportedApiSpec(changes.apiSpec);
    report.pages.moved = changes.pageMoves;
    report.assets.moved = changes.assetMoves;
    if (record) detectDrift(*record, files, remote, report);
    printSummary(ctx, files, changes);
    VELTO_TRY_STATUS(checkBeforeChanging(ctx, changes, remote, report));
    if (lockNow) {
        VELTO_TRY_STATUS(lockNow());
        report.step = "compare";
    }
    if (!changes.pagesToDo() && !changes.assetsToDo() && !changes.apiSpecToDo()) {
        ctx.out.success("No changes detected - everything is up to date!");
        completeReport(ctx, files, report);
        if (record) keepDriftRecord(ctx, *record, files, report, true);
        return {};
    }
    Status applied = apply(ctx, changes, remote, files, report);
    if (record) keepDriftRecord(ctx, *record, files, report, applied.has_value());
    VELTO_TRY_STATUS(applied);
    completeReport(ctx, files, report);
    if (ctx.target.writer.sends()) ctx.out.success("Documentation published successfully!");
    return {};
}

bool samePages(const std::vector<api::PageRecord>& a, const std::vector<api::PageRecord>& b) {
    return std::ranges::equal(a, b, [](const api::PageRecord& x, const api::PageRecord& y) {
        return x.FilePath == y.FilePath && x.Hash == y.Hash && x.StorageURL == y.StorageURL &&
               x.Title == y.Title && x.Order == y.Order;
    });
}

bool sameAssets(const std::vector<api::AssetRecord>& a, const std::vector<api::AssetRecord>& b) {
    return std::ranges::equal(a, b, [](const api::AssetRecord& x, const api::AssetRecord& y) {
        return x.Path == y.Path && x.Hash == y.Hash && x.StorageURL == y.StorageURL &&
               x.Size == y.Size;
    });
}

// Once the lock is held after checking without it: the checks hold only
// when the platform's lists are still the ones they read.
// `cache` keeps the validators of the lists seen, so a platform that answers
// "unchanged" costs no lists.
Status confirmRemoteUnchanged(const ServiceTarget& target, const RemoteLists& seen,
                              HashCache& cache) {
    if (!seen.pages || !seen.assets) return {};
    RemoteLists now = fetchRemoteLists(target, cache);
    if (!now.pages) return Fail(Error::Wrap("failed to get remote pages", now.pages.error()));
    if (!now.assets) return Fail(Error::Wrap("failed to get remote assets", now.assets.error()));
    if (samePages(*seen.pages, *now.pages) && sameAssets(*seen.assets, *now.assets)) return {};
    return Fail(
        "the service's pages or assets changed on the platform while this run checked them; "
        "publish again");
}

}  // namespace

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings,
                           PublishReport& report, Reporter& out) {
    if (settings.forceUpload)
        out.warning("Force upload enabled - ignoring hashes and uploading all content");

    // Taken before everything the run creates, so the release is the last
    // thing that happens on every way out. (A planning writer grants it at
    // once and keeps no one else waiting.)
    // A page the platform cannot keep under its name stops the run before
    // it takes the lock: it could never settle.
    report.step = "local-files";
    VELTO_TRY_STATUS(refuseUnpublishablePageNames(project::rootText(settings.root),
                                                  settings.docsFolder, settings.pageExtensions));

    std::optional<ServiceLockGuard> lock;
    auto takeLock = [&]() -> Status {
        report.step = "lock";
        VELTO_TRY(held,
                  ServiceLockGuard::Acquire(target, "cli-publish", settings.forceLock,
                                            {.holderAsUserError = true}, out, settings.waitLock));
        lock.emplace(std::move(held));
        return {};
    };
    // A limit on deletions or a refusal to replace others' changes must be
    // able to stop the run before it takes the lock, so such a run collects
    // and compares first, and takes the lock only when the checks pass.
    const bool checkFirst = settings.maxDelete || settings.failOnDrift;
    if (!checkFirst) VELTO_TRY_STATUS(takeLock());

    const Context ctx{target, settings, settings.root, util::PathToUtf8(settings.root), out};
    report.step = "local-files";
    Collected collected = collect(ctx);
    std::function<Status()> lockNow;
    if (checkFirst)
        lockNow = [&]() -> Status {
            VELTO_TRY_STATUS(takeLock());
            return confirmRemoteUnchanged(target, collected.remote, collected.cache.cache);
        };
    Status published = publishCollected(ctx, collected, report, lockNow);
    keepHashCache(ctx, collected.cache);
    return published;
}

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings,
                           Reporter& out) {
    PublishReport report;
    return uploadDocumentation(target, settings, report, out);
}

}  // namespace velto::publish
