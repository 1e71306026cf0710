#include "publish/page_upload.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "api/upload_failures.hpp"
#include "publish/compare.hpp"
#include "publish/list_text.hpp"
#include "publish/planning_writer.hpp"
#include "util/bounded_pool.hpp"
#include "util/interrupt.hpp"

namespace velto::publish {
namespace {

// One page to send; it points into the run's pages, which outlive the upload.
struct UploadFile {
    std::string_view RelativePath;
    const LocalPage* Page = nullptr;
    std::int64_t Order = 0;
};

// What one upload task sent: its record, and the size of the text and
// whether it names a storage URL still to come (a dry run's stand-in), for
// the report.
struct Sent {
    api::PageRecord record;
    std::int64_t size = 0;
    bool pendingURL = false;
};

// The page's final text and title: the text it holds, else what `textOf`
// makes again from its file.
Result<api::Page> finalPage(const UploadFile& item, const PageText& textOf) {
    const LocalPage& local = *item.Page;
    if (local.held) return local.page;
    if (!textOf) return Fail("its text is gone");
    return textOf(local);
}

Result<Sent> uploadOne(const UploadFile& item, const ServiceTarget& target,
                       const PageText& textOf) {
    if (util::InterruptRequested())
        return Fail(fmt::format("failed to upload page {}: interrupted", item.RelativePath));
    // Made here, one page per task, so that only the texts in flight are in
    // memory, however many pages there are.
    auto page = finalPage(item, textOf);
    if (!page)
        return Fail(
            Error::Wrap(fmt::format("failed to upload page {}", item.RelativePath), page.error()));
    const std::string& content = page->Markdown;
    ServiceWriter& writer = target.writer;
    Sent sent{{std::string(item.RelativePath), std::move(page->Title), item.Order, {}, {}, {}},
              static_cast<std::int64_t>(content.size()),
              !writer.sends() && HoldsPendingStorageURL(content)};
    VELTO_TRY(stored,
              writer.UploadPageText(target.token, target.serviceID, item.RelativePath, content));
    sent.record.StorageURL = std::move(stored.StorageURL);
    sent.record.Hash = std::move(stored.Hash);
    return sent;
}

void deletePages(const ServiceTarget& target, const std::vector<std::string>& paths,
                 FileChanges& report, Reporter& out) {
    std::unique_ptr<ShownStep> spinner;
    if (target.writer.sends())
        spinner = out.startStep(fmt::format("Deleting {} pages...", paths.size()));
    for (const auto& path : paths) {
        if (auto deleted = target.writer.DeleteServiceFile(target.token, target.serviceID, path);
            !deleted)
            out.warning(fmt::format("Failed to delete page {}: {}", path, deleted.error().text()));
        else
            report.deleted.push_back({path, std::nullopt, std::nullopt, std::nullopt});
    }
    if (spinner) spinner->succeed(fmt::format("Deleted {} pages", paths.size()));
}

// The report's entry for an uploaded page. A dry-run text that links an
// image the same run uploads first holds a stand-in for its storage URL, so
// its real size and hash are not known yet; nor is any storage URL of a
// write that was not sent.
FileEntry uploadedEntry(const Sent& sent, bool sends) {
    FileEntry entry{sent.record.FilePath, std::nullopt, std::nullopt, std::nullopt};
    if (sent.pendingURL) return entry;
    entry.size = sent.size;
    entry.hash = sent.record.Hash;
    if (sends) entry.storageUrl = sent.record.StorageURL;
    return entry;
}

}  // namespace

std::vector<api::PageRecord> keptRecords(const std::vector<api::PageRecord>& remote,
                                         const std::vector<const LocalPage*>& toUpload,
                                         const std::vector<std::string>& toDelete,
                                         const LocalPage* readme, bool readmeChanged) {
    // Paths that leave the list: the pages being uploaded, the README when it
    // is replaced, and the deleted pages.
    std::unordered_set<std::string_view> leaving;
    for (const LocalPage* page : toUpload) leaving.insert(page->page.FilePath);
    if (readme && readmeChanged) leaving.insert(readme->page.FilePath);
    for (const auto& path : toDelete) leaving.insert(path);

    std::vector<api::PageRecord> kept;
    for (const auto& record : remote)
        if (!leaving.contains(record.FilePath)) kept.push_back(record);
    return kept;
}

Status uploadDocumentationPages(const ServiceTarget& target, const std::vector<LocalPage>& pages,
                                const LocalPage* readme, const std::vector<api::PageRecord>& remote,
                                bool forceUpload, FileChanges& report, const PageText& textOf,
                                Reporter& out) {
    PageComparison changes = comparePages(pages, remote, forceUpload);
    out.infoLines(changes.debug);
    out.info(fmt::format("DEBUG: Initial deletion list: {}", ListText(changes.toDelete)));
    ReadmeDecision readmeDecision =
        decideReadmeUpload(readme, remote, changes.toDelete, forceUpload);
    out.infoLines(readmeDecision.debug);
    const bool readmeChanged = readmeDecision.upload;
    out.info(fmt::format("DEBUG: Final deletion list: {}", ListText(changes.toDelete)));

    if (changes.toUpload.empty() && changes.toDelete.empty() && !readmeChanged) return {};

    if (!changes.toDelete.empty()) deletePages(target, changes.toDelete, report, out);

    std::vector<api::PageRecord> kept =
        keptRecords(remote, changes.toUpload, changes.toDelete, readme, readmeChanged);

    std::vector<UploadFile> items;
    items.reserve(changes.toUpload.size() + 1);
    for (const LocalPage* page : changes.toUpload)
        items.push_back({page->page.FilePath, page, page->page.Order});
    if (readme && readmeChanged) items.push_back({readme->page.FilePath, readme, -1});

    std::unique_ptr<ShownCount> bar;
    if (target.writer.sends())
        bar = out.startCount(static_cast<std::int64_t>(items.size()), "Uploading pages");
    using Outcome = Result<Sent>;
    api::UploadFailures failures;
    util::RunBounded(
        items, api::kMaxConcurrentUploads,
        [&](const UploadFile& item) { return uploadOne(item, target, textOf); },
        [&](Outcome outcome) {
            if (outcome) {
                report.uploaded.push_back(uploadedEntry(*outcome, target.writer.sends()));
                kept.push_back(std::move(outcome->record));
            } else {
                failures.add(outcome.error().text());
            }
            if (bar) bar->add(1);
        });
    if (auto failed = failures.error("some page uploads failed:\n")) return Fail(*failed);

    nlohmann::json config = nlohmann::json::object();
    if (readme) config["readmePath"] = readme->page.FilePath;
    if (auto updated =
            target.writer.UpdateServicePages(target.token, target.serviceID, kept, config);
        !updated)
        return Fail(Error::Wrap("failed to update service pages", updated.error()));
    return {};
}

}  // namespace velto::publish
