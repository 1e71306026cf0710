#include "publish/orchestrate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <unordered_map>

#include "api/client.hpp"
#include "console/console.hpp"
#include "console/spinner.hpp"
#include "publish/api_spec.hpp"
#include "publish/asset_upload.hpp"
#include "publish/assets.hpp"
#include "publish/compare.hpp"
#include "publish/links.hpp"
#include "publish/list_text.hpp"
#include "publish/page_upload.hpp"
#include "publish/pages.hpp"
#include "publish/project_files.hpp"
#include "publish/service_lock.hpp"
#include "publish/writes.hpp"
#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/hash.hpp"
#include "util/interrupt.hpp"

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
    lists.pages = target.client.GetServicePages(target.token, target.serviceID);
    if (lists.pages) lists.assets = target.client.GetServiceAssets(target.token, target.serviceID);
    return lists;
}

// Everything one run works on, owned by the run.
struct Run {
    const ServiceTarget& target;
    const PublishSettings& settings;
    PublishReport& report;

    fs::path cwd;
    std::vector<api::Page> pages;
    std::optional<api::Page> readme;
    std::vector<LocalAsset> assets;
    std::vector<api::PageRecord> remotePages;
    std::vector<api::AssetRecord> remoteAssets;
    PathMap storageUrls;
    PathMap assetHashes;
    // Declared before the work below, which uses it, so it outlives that work.
    std::optional<OutsideLinks> outsideLinks;

    // Work started early so that it overlaps the reading of the pages: the
    // asset scan (hashing is the cost that grows with the project) and the
    // platform's two lists. Their results are taken, and reported, in the
    // order of the steps, so the output is the same as when run one by one.
    std::future<Result<std::vector<LocalAsset>>> assetScan;
    std::future<RemoteLists> remoteLists;
};

Status checkInterrupt() {
    if (util::InterruptRequested()) return Fail("interrupted");
    return {};
}

Status collectPages(Run& run) {
    fs::path docs = run.cwd / run.settings.docsFolder;
    auto docsInfo = util::StatIfPresent(docs);
    if (!docsInfo) return Fail(Error::Wrap("could not access docs directory", docsInfo.error()));
    if (!*docsInfo) return Fail(errors::DocsNotFoundError(run.settings.docsFolder));
    fs::path readmeDisk = run.cwd / run.settings.readmePath;
    auto readmeInfo = util::StatIfPresent(readmeDisk);
    bool readmePresent = readmeInfo && *readmeInfo;

    WalkFilter skipOutside = [&run](const WalkEntry& entry) {
        return run.outsideLinks->skip(entry);
    };
    run.assetScan = std::async(std::launch::async, scanDocsForAssets, docs.string(),
                               run.settings.assetExtensions, skipOutside);
    run.remoteLists = std::async(std::launch::async, fetchRemoteLists, std::cref(run.target));

    console::PrintInfo("Scanning local files...");
    auto spinner = console::StartSpinner("Reading documentation files...");
    auto pages = readMarkdownFiles(docs.string(), skipOutside);
    if (!pages) {
        spinner.Error("");
        return Fail(Error::Wrap("failed to read markdown files", pages.error()));
    }
    run.pages = std::move(*pages);
    if (readmePresent) {
        auto readme = processReadmeFile(readmeDisk.string(), run.settings.readmePath);
        if (!readme) {
            spinner.Error("");
            return Fail(Error::Wrap("failed to process README file", readme.error()));
        }
        run.readme = std::move(*readme);
        auto same = std::find_if(run.pages.begin(), run.pages.end(), [&](const api::Page& p) {
            return p.FilePath == run.readme->FilePath;
        });
        if (same != run.pages.end()) {
            run.pages.erase(same);
            console::PrintInfo(
                fmt::format("DEBUG: Removed README from pages array to avoid duplication: {}",
                            run.readme->FilePath));
        }
    }
    spinner.Success(
        fmt::format("Found {} documentation file(s)", run.pages.size() + (run.readme ? 1 : 0)));

    auto assetSpinner = console::StartSpinner("Scanning for images and media...");
    auto assets = run.assetScan.get();
    if (!assets) {
        assetSpinner.Error("");
        return Fail(Error::Wrap("failed to scan for assets", assets.error()));
    }
    run.assets = std::move(*assets);
    assetSpinner.Success(fmt::format("Found {} image(s) and media file(s)", run.assets.size()));
    for (const auto& path : run.outsideLinks->paths())
        console::PrintWarning(
            fmt::format("Skipping {}: it links to a file outside the project folder", path));
    return {};
}

Status fetchRemoteState(Run& run) {
    console::PrintInfo("Checking remote state...");
    auto pagesSpinner = console::StartSpinner("Fetching remote documentation...");
    RemoteLists lists = run.remoteLists.get();
    auto& pages = lists.pages;
    if (!pages) {
        pagesSpinner.Error("");
        return Fail(Error::Wrap("failed to get remote pages", pages.error()));
    }
    run.remotePages = std::move(*pages);
    pagesSpinner.Success(fmt::format("Found {} remote file(s)", run.remotePages.size()));

    auto assetsSpinner = console::StartSpinner("Fetching remote assets...");
    auto& assets = lists.assets;
    if (!assets) {
        assetsSpinner.Error("");
        return Fail(Error::Wrap("failed to get remote assets", assets.error()));
    }
    run.remoteAssets = std::move(*assets);
    assetsSpinner.Success(fmt::format("Found {} remote asset(s)", run.remoteAssets.size()));
    return {};
}

// Run `rewrite` on every page and then on the README.
template <class F>
void forEachPage(Run& run, F rewrite) {
    for (auto& page : run.pages) rewrite(page);
    if (run.readme) rewrite(*run.readme);
}

// Point the maps at the assets the platform already has, then rewrite every
// page's links with them.
void rewriteWithRemoteAssets(Run& run) {
    // First remote record per path wins, as a front-to-back search would find.
    std::unordered_map<std::string_view, const api::AssetRecord*> remoteByPath;
    for (const auto& record : run.remoteAssets) remoteByPath.try_emplace(record.Path, &record);
    for (const auto& asset : run.assets) {
        auto twin = remoteByPath.find(asset.RelativePath);
        if (twin == remoteByPath.end()) continue;
        run.storageUrls[asset.RelativePath] = twin->second->StorageURL;
        run.assetHashes[asset.RelativePath] = asset.Hash;
    }
    forEachPage(run, [&](api::Page& page) {
        page.Markdown =
            transformMarkdownLinks(page.Markdown, run.storageUrls, run.assetHashes, page.FilePath,
                                   run.settings.slug, run.settings.readmePath);
    });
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
    c.pages = comparePages(run.pages, run.remotePages, run.settings.forceUpload);
    PrintDebug(c.pages.debug);
    // The README's reasons are shown once, when the final texts are compared.
    c.readmeChanged = decideReadmeUpload(run.readme ? &*run.readme : nullptr, run.remotePages,
                                         c.pages.toDelete, run.settings.forceUpload)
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
            for (const auto& p : c.pages.toUpload) paths.push_back(p.FilePath);
            console::PrintInfo(fmt::format("Pages to upload: {}", JoinComma(paths)));
        }
        if (c.readmeChanged)
            console::PrintInfo(fmt::format("README to upload: {}", run.readme->FilePath));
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
                url != uploaded->end() && !run.target.dryRun)
                entry.storageUrl = url->second;
            run.report.assets.uploaded.push_back(std::move(entry));
        }
        for (auto& [path, url] : *uploaded) run.storageUrls[path] = url;
        // New assets get their URL without a cache-busting hash this time:
        // the hash map still holds only the assets the platform had before.
        forEachPage(run, [&](api::Page& page) {
            page.Markdown =
                transformImageLinks(page.Markdown, run.storageUrls, run.assetHashes, page.FilePath);
        });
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
    fs::path path = run.cwd / configured;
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
        auto existing = run.target.client.GetServiceApiSpec(run.target.token, run.target.serviceID);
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
    // again. A dry run shows no spinner for what it does not send.
    SpinnerApiSpecEvents spinner;
    ApiSpecPublishEvents silent;
    ApiSpecPublishEvents& events = run.target.dryRun ? silent : spinner;
    std::optional<std::string> previous = run.report.apiSpec.previousHash;
    VELTO_TRY_STATUS(publishApiSpec(run.target, run.cwd / configured, configured, true, events,
                                    run.report.apiSpec));
    run.report.apiSpec.previousHash = std::move(previous);
    return {};
}

Status updateRegister(Run& run) {
    std::optional<console::Spinner> spinner;
    if (!run.target.dryRun) spinner.emplace(console::StartSpinner("Updating asset registry..."));
    auto entries = createAssetRegister(run.assets, run.storageUrls);
    if (auto updated = updateAssetRegister(run.target, entries); !updated) {
        if (spinner) spinner->Error("");
        return Fail(Error::Wrap("failed to update asset register", updated.error()));
    }
    if (spinner) spinner->Success("Asset registry updated");
    return {};
}

// The report's entry for a page as it stands.
FileEntry pageEntry(const api::Page& page) {
    if (HoldsPendingStorageURL(page.Markdown))
        return {page.FilePath, std::nullopt, std::nullopt, std::nullopt};
    return {page.FilePath, static_cast<std::int64_t>(page.Markdown.size()),
            util::ComputeMD5String(page.Markdown), std::nullopt};
}

bool listed(const std::vector<FileEntry>& entries, std::string_view path) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FileEntry& e) { return e.path == path; });
}

// Everything local that the run neither sent nor removed is unchanged; the
// lists are sorted by path so that a report reads the same on every run
// (uploads finish in any order).
void completeReport(const Run& run) {
    PublishReport& report = run.report;
    auto addPage = [&](const api::Page& page) {
        if (!listed(report.pages.uploaded, page.FilePath))
            report.pages.unchanged.push_back(pageEntry(page));
    };
    for (const auto& page : run.pages) addPage(page);
    if (run.readme) addPage(*run.readme);
    for (const auto& asset : run.assets)
        if (!listed(report.assets.uploaded, asset.RelativePath))
            report.assets.unchanged.push_back(
                {asset.RelativePath, asset.Size, asset.Hash, std::nullopt});
    auto byPath = [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; };
    for (FileChanges* files : {&report.pages, &report.assets})
        for (auto* list : {&files->uploaded, &files->deleted, &files->unchanged})
            std::sort(list->begin(), list->end(), byPath);
}

Status publishLocked(Run& run) {
    auto cwd = util::CurrentFolder();
    if (!cwd) return Fail(Error::Wrap("failed to get current working directory", cwd.error()));
    run.cwd = std::move(*cwd);
    auto project = util::ResolvePath(run.cwd);
    if (!project)
        return Fail(Error::Wrap("failed to get current working directory", project.error()));
    run.outsideLinks.emplace(std::move(*project));

    run.report.step = "local-files";
    VELTO_TRY_STATUS(collectPages(run));
    VELTO_TRY_STATUS(checkInterrupt());
    run.report.step = "remote-state";
    VELTO_TRY_STATUS(fetchRemoteState(run));
    run.report.step = "compare";
    rewriteWithRemoteAssets(run);
    Changes changes = determineChanges(run);
    VELTO_TRY(apiSpec, compareApiSpec(run));
    changes.apiSpec = apiSpec;
    printSummary(run, changes);
    if (!changes.pagesToDo() && !changes.assetsToDo() && changes.apiSpec != ApiSpecState::Changed) {
        console::PrintSuccess("No changes detected - everything is up to date!");
        completeReport(run);
        return {};
    }

    console::PrintInfo(run.target.dryRun ? "Planning changes (dry run: nothing is sent)..."
                                         : "Uploading changes...");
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
                run.settings.forceUpload, run.report.pages);
            !uploaded)
            return Fail(Error::Wrap("failed to upload documentation", uploaded.error()));
    }
    run.report.step = "asset-register";
    if (changes.assetsToDo()) VELTO_TRY_STATUS(updateRegister(run));
    completeReport(run);
    if (!run.target.dryRun) console::PrintSuccess("Documentation published successfully!");
    return {};
}

}  // namespace

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings,
                           PublishReport& report) {
    if (settings.forceUpload)
        console::PrintWarning("Force upload enabled - ignoring hashes and uploading all content");

    // Taken before everything the run creates, so the release is the last
    // thing that happens on every way out. A dry run changes nothing, so it
    // needs no lock and keeps no one else waiting.
    std::optional<ServiceLockGuard> lock;
    if (!target.dryRun) {
        report.step = "lock";
        VELTO_TRY(held, ServiceLockGuard::Acquire(target, "cli-publish", settings.forceLock,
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
        lock.emplace(std::move(held));
    }

    Run run{target, settings, report, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return publishLocked(run);
}

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings) {
    PublishReport report;
    return uploadDocumentation(target, settings, report);
}

}  // namespace velto::publish
