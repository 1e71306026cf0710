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
    lists.pages = target.client.GetServicePages(target.token, target.serviceID);
    if (lists.pages) lists.assets = target.client.GetServiceAssets(target.token, target.serviceID);
    return lists;
}

// Everything one run works on, owned by the run.
struct Run {
    const ServiceTarget& target;
    const PublishSettings& settings;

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
Result<ApiSpecState> compareApiSpec(const Run& run) {
    const std::string& configured = run.settings.apiSpecPath;
    if (configured.empty()) return ApiSpecState::NotConfigured;
    fs::path path = run.cwd / configured;
    auto present = util::StatIfPresent(path);
    if (!present) return Fail(Error::Wrap("could not access API spec file", present.error()));
    if (!*present) return ApiSpecState::Missing;
    if (run.settings.forceUpload) return ApiSpecState::Changed;
    auto hash = util::ComputeFileHash(path);
    if (!hash) return Fail(Error::Wrap("failed to calculate API spec file hash", hash.error()));
    auto stored = run.target.client.GetServiceApiSpec(run.target.token, run.target.serviceID);
    if (!stored) return Fail(Error::Wrap("failed to get existing API spec", stored.error()));
    bool same = *stored && (*stored)->Hash == *hash;
    return same ? ApiSpecState::Unchanged : ApiSpecState::Changed;
}

Status publishConfiguredApiSpec(Run& run, ApiSpecState state) {
    const std::string& configured = run.settings.apiSpecPath;
    if (state == ApiSpecState::Missing) {
        console::PrintWarning(
            fmt::format("API spec file '{}' does not exist, skipping", configured));
        return {};
    }
    if (state != ApiSpecState::Changed) return {};
    // Already compared with the platform's record: send it without asking again.
    SpinnerApiSpecEvents events;
    return publishApiSpec(run.target, run.cwd / configured, configured, true, events);
}

Status updateRegister(Run& run) {
    auto spinner = console::StartSpinner("Updating asset registry...");
    auto entries = createAssetRegister(run.assets, run.storageUrls);
    if (auto updated =
            run.target.client.UpdateAssetRegister(run.target.token, run.target.serviceID, entries);
        !updated) {
        spinner.Error("");
        return Fail(Error::Wrap("failed to update asset register", updated.error()));
    }
    spinner.Success("Asset registry updated");
    return {};
}

Status publishLocked(Run& run) {
    auto cwd = util::CurrentFolder();
    if (!cwd) return Fail(Error::Wrap("failed to get current working directory", cwd.error()));
    run.cwd = std::move(*cwd);
    auto project = util::ResolvePath(run.cwd);
    if (!project)
        return Fail(Error::Wrap("failed to get current working directory", project.error()));
    run.outsideLinks.emplace(std::move(*project));

    VELTO_TRY_STATUS(collectPages(run));
    VELTO_TRY_STATUS(checkInterrupt());
    VELTO_TRY_STATUS(fetchRemoteState(run));
    rewriteWithRemoteAssets(run);
    Changes changes = determineChanges(run);
    VELTO_TRY(apiSpec, compareApiSpec(run));
    changes.apiSpec = apiSpec;
    printSummary(run, changes);
    if (!changes.pagesToDo() && !changes.assetsToDo() && changes.apiSpec != ApiSpecState::Changed) {
        console::PrintSuccess("No changes detected - everything is up to date!");
        return {};
    }

    console::PrintInfo("Uploading changes...");
    VELTO_TRY_STATUS(publishAssets(run, changes));
    VELTO_TRY_STATUS(checkInterrupt());
    VELTO_TRY_STATUS(publishConfiguredApiSpec(run, changes.apiSpec));
    VELTO_TRY_STATUS(checkInterrupt());
    if (changes.pagesToDo()) {
        if (auto uploaded =
                uploadDocumentationPages(run.target, run.pages, run.readme ? &*run.readme : nullptr,
                                         run.remotePages, run.settings.forceUpload);
            !uploaded)
            return Fail(Error::Wrap("failed to upload documentation", uploaded.error()));
    }
    if (changes.assetsToDo()) VELTO_TRY_STATUS(updateRegister(run));
    console::PrintSuccess("Documentation published successfully!");
    return {};
}

}  // namespace

Status uploadDocumentation(const ServiceTarget& target, const PublishSettings& settings) {
    if (settings.forceUpload)
        console::PrintWarning("Force upload enabled - ignoring hashes and uploading all content");

    // Taken before everything the run creates, so the release is the last
    // thing that happens on every way out.
    VELTO_TRY(
        lock,
        ServiceLockGuard::Acquire(
            target, "cli-publish", settings.forceLock,
            {.holderAsUserError = true, .releasing = {}, .releaseFailed = [](const Error& cause) {
                 console::PrintWarning(
                     fmt::format("Failed to release service lock: {}", cause.text()));
             }}));

    Run run{target, settings, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    return publishLocked(run);
}

}  // namespace velto::publish
