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
#include "console/console.hpp"
#include "console/spinner.hpp"
#include "product/user_errors.hpp"
#include "project/project.hpp"
#include "publish/api_spec.hpp"
#include "publish/asset_upload.hpp"
#include "publish/assets.hpp"
#include "publish/compare.hpp"
#include "publish/hash_cache.hpp"
#include "publish/lexical_path.hpp"
#include "publish/list_text.hpp"
#include "publish/page_texts.hpp"
#include "publish/page_upload.hpp"
#include "publish/pages.hpp"
#include "publish/project_files.hpp"
#include "publish/service_lock.hpp"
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

// The platform's page list and asset list; the assets are asked for only
// when the pages came back.
struct RemoteLists {
    Result<std::vector<api::PageRecord>> pages = Fail("not fetched");
    Result<std::vector<api::AssetRecord>> assets = Fail("not fetched");
};

RemoteLists fetchRemoteLists(const ServiceTarget& target) {
    RemoteLists lists;
    // A service that a dry run would create has nothing on the platform yet.
    if (target.serviceID.empty()) {
        lists.pages = std::vector<api::PageRecord>{};
        lists.assets = std::vector<api::AssetRecord>{};
        return lists;
    }
    lists.pages = target.reads.GetServicePages(target.token, target.serviceID);
    if (lists.pages) lists.assets = target.reads.GetServiceAssets(target.token, target.serviceID);
    return lists;
}

// Everything one run works on, owned by the run.
struct Run {
    Run(const ServiceTarget& t, const PublishSettings& s, PublishReport& r)
        : target(t), settings(s), report(r), rewrite{s.slug, s.readmePath, {}, {}, {}, false} {}

    const ServiceTarget& target;
    const PublishSettings& settings;
    PublishReport& report;

    // The project's root, resolved, which every configured path is joined to.
    fs::path root;
    std::vector<LocalPage> pages;
    std::optional<LocalPage> readme;
    std::vector<LocalAsset> assets;
    std::vector<api::PageRecord> remotePages;
    // The platform's pages by path, built once the list arrives; it points
    // into the list's records, which stay where they are when the list
    // moves into remotePages.
    std::optional<RemotePageIndex> remoteIndex;
    std::vector<api::AssetRecord> remoteAssets;
    // The asset URLs and hashes the pages are rewritten with.
    RewriteInputs rewrite;
    // The project folder, resolved, as the hash cache names it.
    std::string project;
    HashCache cache;
    // Taken before any file of the project is looked at or read: an entry
    // is weighed against it, since an edit after it may share a timestamp
    // with what was read.
    std::chrono::system_clock::time_point readsBegan;
    // Why the hash cache cannot be used or kept, shown once at the end.
    std::optional<Error> cacheProblem;
    // Declared before the work below, which uses it, so it outlives that work.
    std::optional<OutsideLinks> outsideLinks;

    // Work started early so that it overlaps the walk for the pages: the
    // asset scan (hashing is the cost that grows with the project) and the
    // platform's two lists. Their results are taken before the pages are read
    // (each page is rewritten and hashed as soon as it is read), and reported
    // in the order of the steps, so the output is the same as when run one by
    // one.
    // Fills `cache` and `cacheProblem`, which nothing else touches until it
    // is done.
    std::shared_future<void> cacheLoad;
    std::future<Result<std::vector<LocalAsset>>> assetScan;
    std::future<RemoteLists> remoteLists;
    Result<std::vector<LocalAsset>> scannedAssets = Fail("not scanned");
    RemoteLists fetchedLists;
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
void seedAssetMaps(Run& run, const std::vector<LocalAsset>& assets,
                   const std::vector<api::AssetRecord>& remoteAssets) {
    // First remote record per path wins, as a front-to-back search would find.
    std::unordered_map<std::string_view, const api::AssetRecord*> remoteByPath;
    for (const auto& record : remoteAssets) remoteByPath.try_emplace(record.Path, &record);
    for (const auto& asset : assets) {
        auto twin = remoteByPath.find(asset.RelativePath);
        if (twin == remoteByPath.end()) continue;
        run.rewrite.storageUrls[asset.RelativePath] = twin->second->StorageURL;
        run.rewrite.assetHashes[asset.RelativePath] = asset.Hash;
    }
    run.rewrite.firstStorageUrls = run.rewrite.storageUrls;
}

// Read every page and the README on every core, rewriting each once the
// platform's lists and the local assets are known; fail as reading them one
// by one in walk order would.
Status readAllPages(Run& run, PageListing listing, std::optional<PageSource> readmeSource) {
    std::vector<PageJob> jobs;
    jobs.reserve(listing.pages.size() + 1);
    for (auto& source : listing.pages) jobs.push_back({std::move(source), false});
    if (readmeSource) jobs.push_back({std::move(*readmeSource), true});

    const bool known = run.scannedAssets && run.fetchedLists.pages && run.fetchedLists.assets;
    if (known) {
        seedAssetMaps(run, *run.scannedAssets, *run.fetchedLists.assets);
        VELTO_TRY(digest, rewriteInputsDigest(run.rewrite, util::PathToUtf8(run.root)));
        run.cache.setPageInputs(std::move(digest));
        run.remoteIndex.emplace(*run.fetchedLists.pages);
    }
    std::vector<LocalPage> done;
    auto failed = readPages(jobs,
                            {run.rewrite, run.cache, run.remoteIndex ? &*run.remoteIndex : nullptr,
                             run.settings.forceUpload},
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
        run.readme = std::move(done.back());
        done.pop_back();
    }
    run.pages = std::move(done);
    if (known) {
        auto remember = [&run](const LocalPage& p) {
            if (p.cached)
                run.cache.keep(CacheKind::Page, *p.cached);
            else if (p.identity)
                run.cache.remember(CacheKind::Page, p.diskPath, {*p.identity, p.hash, p.size},
                                   run.readsBegan);
        };
        for (const auto& page : run.pages) remember(page);
        if (run.readme) remember(*run.readme);
    }
    return {};
}

// The hash cache of the project folder, when the settings ask for one and
// the user's cache folder is known.
void openHashCache(Run& run) {
    if (!run.settings.hashCache) return;
    auto folder = util::UserCacheFolder();
    if (!folder) {
        run.cacheProblem = std::move(folder).error();
        return;
    }
    auto file = HashCache::FileFor(*folder / "velto", run.project);
    if (!file) {
        run.cacheProblem = std::move(file).error();
        return;
    }
    run.cache = HashCache::Load(*file, run.project);
}

Status collectPages(Run& run) {
    run.readsBegan = now(run.settings);
    fs::path docs = run.root / run.settings.docsFolder;
    auto docsInfo = util::StatIfPresent(docs);
    if (!docsInfo) return Fail(Error::Wrap("could not access docs directory", docsInfo.error()));
    if (!*docsInfo) return Fail(product::DocsNotFoundError(run.settings.docsFolder));
    fs::path readmeDisk = run.root / run.settings.readmePath;
    auto readmeInfo = util::StatIfPresent(readmeDisk);
    bool readmePresent = readmeInfo && *readmeInfo;

    WalkFilter skipOutside = [&run](const WalkEntry& entry) {
        return run.outsideLinks->skip(entry);
    };
    // The hash cache is read while the pages are walked (which does not need
    // it) and the platform's lists are on their way; the asset scan starts
    // once it is read, since it takes hashes from it.
    run.remoteLists = std::async(std::launch::async, fetchRemoteLists, std::cref(run.target));
    run.cacheLoad = std::async(std::launch::async, [&run] { openHashCache(run); }).share();
    run.assetScan = std::async(std::launch::async, [&run, docs, skipOutside] {
        run.cacheLoad.wait();
        return scanDocsForAssets(project::rootText(run.root), docs.string(),
                                 run.settings.assetExtensions, skipOutside, &run.cache);
    });

    console::PrintInfo("Scanning local files...");
    auto spinner = console::StartSpinner("Reading documentation files...");
    // Without the hash cache nothing needs the pages' identities, so the
    // walk does not look them up.
    PageListing listing = listMarkdownFiles(project::rootText(run.root), docs.string(), skipOutside,
                                            run.settings.hashCache);
    std::optional<PageSource> readmeSource;
    if (readmePresent)
        readmeSource = PageSource{readmeDisk.string(), toForwardSlashes(run.settings.readmePath),
                                  std::nullopt, false};
    // A page is rewritten as soon as it is read, so that only the texts that
    // may be sent stay in memory; the rewrite needs the assets and the
    // platform's lists, which are already on their way.
    run.scannedAssets = run.assetScan.get();
    run.fetchedLists = run.remoteLists.get();
    run.cacheLoad.wait();
    if (auto read = readAllPages(run, std::move(listing), std::move(readmeSource)); !read) {
        spinner.Error("");
        return read;
    }
    if (run.readme) {
        auto same = std::find_if(run.pages.begin(), run.pages.end(), [&](const LocalPage& p) {
            return p.page.FilePath == run.readme->page.FilePath;
        });
        if (same != run.pages.end()) {
            run.pages.erase(same);
            console::PrintInfo(
                fmt::format("DEBUG: Removed README from pages array to avoid duplication: {}",
                            run.readme->page.FilePath));
        }
    }
    spinner.Success(
        fmt::format("Found {} documentation file(s)", run.pages.size() + (run.readme ? 1 : 0)));

    auto assetSpinner = console::StartSpinner("Scanning for images and media...");
    auto& assets = run.scannedAssets;
    if (!assets) {
        assetSpinner.Error("");
        return Fail(Error::Wrap("failed to scan for assets", assets.error()));
    }
    run.assets = std::move(*assets);
    for (const auto& asset : run.assets)
        if (asset.identity)
            run.cache.remember(CacheKind::Asset, asset.FilePath, {*asset.identity, asset.Hash, 0},
                               run.readsBegan);
    assetSpinner.Success(fmt::format("Found {} image(s) and media file(s)", run.assets.size()));
    for (const auto& path : run.outsideLinks->paths())
        console::PrintWarning(
            fmt::format("Skipping {}: it links to a file outside the project folder", path));
    return {};
}

Status fetchRemoteState(Run& run) {
    console::PrintInfo("Checking remote state...");
    auto pagesSpinner = console::StartSpinner("Fetching remote documentation...");
    auto& pages = run.fetchedLists.pages;
    if (!pages) {
        pagesSpinner.Error("");
        return Fail(Error::Wrap("failed to get remote pages", pages.error()));
    }
    run.remotePages = std::move(*pages);
    pagesSpinner.Success(fmt::format("Found {} remote file(s)", run.remotePages.size()));

    auto assetsSpinner = console::StartSpinner("Fetching remote assets...");
    auto& assets = run.fetchedLists.assets;
    if (!assets) {
        assetsSpinner.Error("");
        return Fail(Error::Wrap("failed to get remote assets", assets.error()));
    }
    run.remoteAssets = std::move(*assets);
    assetsSpinner.Success(fmt::format("Found {} remote asset(s)", run.remoteAssets.size()));
    return {};
}

// The index of the platform's pages: reading the pages builds it, this only
// when they were read without the platform's lists.
const RemotePageIndex& remoteIndex(Run& run) {
    if (!run.remoteIndex) run.remoteIndex.emplace(run.remotePages);
    return *run.remoteIndex;
}

// Bring every page to the hash of its final text once new assets are
// stored: the image pass runs again, with their URLs.
Status rewriteWithNewAssets(Run& run) {
    run.rewrite.assetsStored = true;
    std::vector<LocalPage*> all;
    all.reserve(run.pages.size() + 1);
    for (auto& page : run.pages) all.push_back(&page);
    if (run.readme) all.push_back(&*run.readme);
    if (auto failed = refreshFinalHashes(all, remoteIndex(run), run.rewrite))
        return Fail(Error::Wrap("failed to read markdown files", failed->error));
    return {};
}

// Where the configured OpenAPI file stands against the platform's record.
enum class ApiSpecState { NotConfigured, Missing, Unchanged, Changed };

struct Changes {
    PageComparison pages;
    bool readmeChanged = false;
    AssetComparison assets;
    ApiSpecState apiSpec = ApiSpecState::NotConfigured;

    std::size_t pageChanges() const { return pages.toUpload.size() + (readmeChanged ? 1 : 0); }
    bool pagesToDo() const { return pageChanges() > 0 || !pages.toDelete.empty(); }
    bool assetsToDo() const { return !assets.toUpload.empty() || !assets.toDelete.empty(); }
};

Changes determineChanges(Run& run) {
    console::PrintInfo("Determining changes...");
    Changes c;
    c.pages = comparePages(run.pages, run.remotePages, remoteIndex(run), run.settings.forceUpload);
    PrintDebug(c.pages.debug);
    // The README's reasons are shown once, when the final texts are compared.
    c.readmeChanged = decideReadmeUpload(run.readme ? &*run.readme : nullptr, run.remotePages,
                                         c.pages.toDelete, run.settings.forceUpload, false)
                          .upload;
    c.assets = compareAssets(run.assets, run.remoteAssets, run.settings.forceUpload);
    console::PrintInfo(
        fmt::format("DEBUG: Assets to delete from compareAssets: {}", ListText(c.assets.toDelete)));
    return c;
}

void printSummary(const Run& run, const Changes& c) {
    if (c.pagesToDo()) {
        console::PrintInfo(fmt::format("Documentation changes: {} to upload, {} to delete",
                                       c.pageChanges(), c.pages.toDelete.size()));
        if (!c.pages.toUpload.empty()) {
            std::vector<std::string> paths;
            for (const LocalPage* p : c.pages.toUpload) paths.push_back(p->page.FilePath);
            console::PrintInfo(fmt::format("Pages to upload: {}", JoinComma(paths)));
        }
        if (c.readmeChanged)
            console::PrintInfo(fmt::format("README to upload: {}", run.readme->page.FilePath));
        if (!c.pages.toDelete.empty())
            console::PrintInfo(fmt::format("Files to delete: {}", JoinComma(c.pages.toDelete)));
    }
    if (c.assetsToDo()) {
        console::PrintInfo(fmt::format("Asset changes: {} to upload, {} to delete",
                                       c.assets.toUpload.size(), c.assets.toDelete.size()));
        if (!c.assets.toUpload.empty()) {
            std::vector<std::string> paths;
            for (const auto& a : c.assets.toUpload) paths.push_back(a.RelativePath);
            console::PrintInfo(fmt::format("Assets to upload: {}", JoinComma(paths)));
        }
        if (!c.assets.toDelete.empty())
            console::PrintInfo(fmt::format("Assets to delete: {}", JoinComma(c.assets.toDelete)));
    }
}

Status publishAssets(Run& run, const Changes& c) {
    if (!c.assets.toUpload.empty()) {
        auto uploaded = uploadAssets(run.target, c.assets.toUpload);
        if (!uploaded) return Fail(Error::Wrap("failed to upload assets", uploaded.error()));
        for (const auto& asset : c.assets.toUpload) {
            FileEntry entry{asset.RelativePath, asset.Size, asset.Hash, std::nullopt};
            if (auto url = uploaded->find(asset.RelativePath);
                url != uploaded->end() && run.target.writer.sends())
                entry.storageUrl = url->second;
            run.report.assets.uploaded.push_back(std::move(entry));
        }
        for (auto& [path, url] : *uploaded) run.rewrite.storageUrls[path] = url;
        // New assets get their URL without a cache-busting hash this time:
        // the hash map still holds only the assets the platform had before.
        VELTO_TRY_STATUS(rewriteWithNewAssets(run));
    }
    VELTO_TRY_STATUS(checkInterrupt());
    if (!c.assets.toDelete.empty()) {
        if (auto deleted = deleteAssets(run.target, c.assets.toDelete); !deleted)
            return Fail(Error::Wrap("failed to delete assets", deleted.error()));
        for (const auto& path : c.assets.toDelete)
            run.report.assets.deleted.push_back({path, std::nullopt, std::nullopt, std::nullopt});
    }
    return {};
}

// The upload of the configured OpenAPI file shows only a spinner.
class SpinnerApiSpecEvents : public ApiSpecPublishEvents {
public:
    void uploading() override { m_spinner.emplace(console::StartSpinner("Uploading API spec...")); }
    void uploaded() override { m_spinner->Success("API spec uploaded"); }
    void failed() override { m_spinner->Error(""); }

private:
    std::optional<console::Spinner> m_spinner;
};

// Compare the configured OpenAPI file with the service's specification on
// the platform (with force-upload it always counts as changed), so that a
// changed specification alone is a change to publish.
Result<ApiSpecState> compareApiSpec(Run& run) {
    const std::string& configured = run.settings.apiSpecPath;
    if (configured.empty()) return ApiSpecState::NotConfigured;
    ApiSpecReport& report = run.report.apiSpec;
    report.file.path = configured;
    fs::path path = run.root / configured;
    auto present = util::StatIfPresent(path);
    if (!present) return Fail(Error::Wrap("could not access API spec file", present.error()));
    if (!*present) {
        report.status = ApiSpecStatus::Missing;
        return ApiSpecState::Missing;
    }
    if (run.settings.forceUpload) return ApiSpecState::Changed;
    auto hash = util::ComputeFileHash(path);
    if (!hash) return Fail(Error::Wrap("failed to calculate API spec file hash", hash.error()));
    report.file.hash = *hash;
    report.file.size = (*present)->size;
    std::optional<api::ApiSpec> stored;
    if (!run.target.serviceID.empty()) {
        auto existing = run.target.reads.GetServiceApiSpec(run.target.token, run.target.serviceID);
        if (!existing)
            return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
        stored = std::move(*existing);
    }
    if (stored) report.previousHash = stored->Hash;
    if (stored && stored->Hash == *hash) {
        report.status = ApiSpecStatus::Unchanged;
        return ApiSpecState::Unchanged;
    }
    return ApiSpecState::Changed;
}

Status publishConfiguredApiSpec(Run& run, ApiSpecState state) {
    const std::string& configured = run.settings.apiSpecPath;
    if (state == ApiSpecState::Missing) {
        console::PrintWarning(
            fmt::format("API spec file '{}' does not exist, skipping", configured));
        return {};
    }
    if (state != ApiSpecState::Changed) return {};
    // Already compared with the platform's record: send it without asking
    // again. No spinner is shown for what is not sent.
    SpinnerApiSpecEvents spinner;
    ApiSpecPublishEvents silent;
    ApiSpecPublishEvents& events = run.target.writer.sends() ? spinner : silent;
    std::optional<std::string> previous = run.report.apiSpec.previousHash;
    VELTO_TRY_STATUS(publishApiSpec(run.target, run.root / configured, configured, true, events,
                                    run.report.apiSpec));
    run.report.apiSpec.previousHash = std::move(previous);
    return {};
}

Status updateRegister(Run& run) {
    std::optional<console::Spinner> spinner;
    const ServiceTarget& target = run.target;
    if (target.writer.sends()) spinner.emplace(console::StartSpinner("Updating asset registry..."));
    auto entries = createAssetRegister(run.assets, run.rewrite.storageUrls);
    if (auto updated = target.writer.UpdateAssetRegister(target.token, target.serviceID, entries);
        !updated) {
        if (spinner) spinner->Error("");
        return Fail(Error::Wrap("failed to update asset register", updated.error()));
    }
    if (spinner) spinner->Success("Asset registry updated");
    return {};
}

// The report's entry for a page as it stands.
// (A text that holds a dry run's stand-in URL differs from the platform's,
// so such a page is never among the unchanged ones.)
FileEntry pageEntry(const LocalPage& local) {
    return {local.page.FilePath, local.size, local.hash, std::nullopt};
}

// Everything local that the run neither sent nor removed is unchanged (listed
// when the settings ask for it); the lists are sorted by path so that a
// report reads the same on every run (uploads finish in any order).
void completeReport(const Run& run) {
    PublishReport& report = run.report;
    auto pathsOf = [](const std::vector<FileEntry>& entries) {
        std::unordered_set<std::string_view> paths;
        paths.reserve(entries.size());
        for (const auto& e : entries) paths.insert(e.path);
        return paths;
    };
    if (run.settings.listUnchanged) {
        const auto uploadedPages = pathsOf(report.pages.uploaded);
        auto addPage = [&](const LocalPage& page) {
            if (!uploadedPages.contains(page.page.FilePath))
                report.pages.unchanged.push_back(pageEntry(page));
        };
        for (const auto& page : run.pages) addPage(page);
        if (run.readme) addPage(*run.readme);
        const auto uploadedAssets = pathsOf(report.assets.uploaded);
        for (const auto& asset : run.assets)
            if (!uploadedAssets.contains(asset.RelativePath))
                report.assets.unchanged.push_back(
                    {asset.RelativePath, asset.Size, asset.Hash, std::nullopt});
    }
    auto byPath = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
    for (FileChanges* files : {&report.pages, &report.assets})
        for (auto* list : {&files->uploaded, &files->deleted, &files->unchanged})
            util::SortRuns(*list, byPath);  // mostly in order already
}

// Write what the run learned, whatever its outcome: a hash stays true of its
// file. A cache that cannot be kept costs the next run time, nothing else,
// so it only earns one DEBUG line.
void keepHashCache(Run& run) {
    if (run.cacheLoad.valid()) run.cacheLoad.wait();
    // A cache that someone else could have written was neither read nor is
    // written; the run only says so.
    if (const auto& refused = run.cache.refusal())
        console::PrintInfo(fmt::format("DEBUG: Hash cache not used: {}", refused->text()));
    Status kept =
        run.cacheProblem ? Status(Fail(*run.cacheProblem)) : run.cache.save(now(run.settings));
    if (!kept)
        console::PrintInfo(fmt::format("DEBUG: Hash cache not saved: {}", kept.error().text()));
}

Status publishLocked(Run& run) {
    run.root = run.settings.root;
    run.project = util::PathToUtf8(run.root);
    run.outsideLinks.emplace(run.root);

    run.report.step = "local-files";
    VELTO_TRY_STATUS(collectPages(run));
    VELTO_TRY_STATUS(checkInterrupt());
    run.report.step = "remote-state";
    VELTO_TRY_STATUS(fetchRemoteState(run));
    run.report.step = "compare";
    Changes changes = determineChanges(run);
    VELTO_TRY(apiSpec, compareApiSpec(run));
    changes.apiSpec = apiSpec;
    printSummary(run, changes);
    if (!changes.pagesToDo() && !changes.assetsToDo() && changes.apiSpec != ApiSpecState::Changed) {
        console::PrintSuccess("No changes detected - everything is up to date!");
        completeReport(run);
        return {};
    }

    console::PrintInfo(run.target.writer.sends()
                           ? "Uploading changes..."
                           : "Planning changes (dry run: nothing is sent)...");
    run.report.step = "assets";
    VELTO_TRY_STATUS(publishAssets(run, changes));
    VELTO_TRY_STATUS(checkInterrupt());
    run.report.step = "api-spec";
    VELTO_TRY_STATUS(publishConfiguredApiSpec(run, changes.apiSpec));
    VELTO_TRY_STATUS(checkInterrupt());
    run.report.step = "pages";
    if (changes.pagesToDo()) {
        if (auto uploaded = uploadDocumentationPages(
                run.target, run.pages, run.readme ? &*run.readme : nullptr, run.remotePages,
                run.settings.forceUpload, run.report.pages,
                [&run](const LocalPage& page) { return finalPage(run.rewrite, page); });
            !uploaded)
            return Fail(Error::Wrap("failed to upload documentation", uploaded.error()));
    }
    run.report.step = "asset-register";
    if (changes.assetsToDo()) VELTO_TRY_STATUS(updateRegister(run));
    completeReport(run);
    if (run.target.writer.sends()) console::PrintSuccess("Documentation published successfully!");
    return {};
}

}  // namespace

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings,
                           PublishReport& report) {
    if (settings.forceUpload)
        console::PrintWarning("Force upload enabled - ignoring hashes and uploading all content");

    // Taken before everything the run creates, so the release is the last
    // thing that happens on every way out. (A planning writer grants it at
    // once and keeps no one else waiting.)
    // A page the platform cannot keep under its name stops the run before
    // it takes the lock: it could never settle.
    report.step = "local-files";
    VELTO_TRY_STATUS(
        refuseUnpublishablePageNames(project::rootText(settings.root), settings.docsFolder));

    report.step = "lock";
    VELTO_TRY(lock, ServiceLockGuard::Acquire(target, "cli-publish", settings.forceLock,
                                              {.holderAsUserError = true,
                                               .releasing = {},
                                               .releaseFailed =
                                                   [](const Error& cause) {
                                                       console::PrintWarning(fmt::format(
                                                           "Failed to release service lock: {}",
                                                           cause.text()));
                                                   },
                                               .waiting = settings.waitingForLock},
                                              settings.waitLock));

    Run run(target, settings, report);
    Status published = publishLocked(run);
    keepHashCache(run);
    return published;
}

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings) {
    PublishReport report;
    return uploadDocumentation(target, settings, report);
}

}  // namespace velto::publish
