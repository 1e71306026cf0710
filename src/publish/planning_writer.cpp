/*
 * Answers the calls of a dry run without sending them: the overrides note an operation and its
 * subject through record and build a success from their own arguments. Uploads do real work first,
 * since the local file is hashed and measured, and one that fails these checks is not noted. Their
 * records carry a URL from PendingStorageURL, which HoldsPendingStorageURL can later recognise
 * inside a larger text. The list of planned writes is the only state, and a mutex guards it, so
 * several threads can share one writer.
 */
#include <fmt/format.h>

#include "publish/planning_writer.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

// Chosen so that no page would hold it by chance.
constexpr std::string_view kPendingScheme = "velto-pending-upload:";

// The upload's local checks, as the client makes them, and the record the
// platform would answer with, but for the storage URL it has not given yet.
Result<api::AssetRecord> plannedUpload(std::string_view localPath, std::string_view relativePath) {
    std::string path(localPath);
    // The hash comes first, so a file that cannot be hashed is reported as that, before its size
    // is looked at.
    auto hash = util::ComputeFileHash(path);
    if (!hash) return Fail(Error::Wrap("failed to calculate file hash", hash.error()));
    auto info = util::StatPath(path);
    if (!info) return Fail(Error::Wrap("failed to stat file", info.error()));
    if (info->size == 0) return Fail(fmt::format("file is empty (0 bytes): {}", path));
    api::AssetRecord record;
    record.Path = relativePath;
    record.Hash = std::move(*hash);
    record.Size = info->size;
    // Follows from the path alone, so asking twice gives the same URL: "img/a.png" gives
    // "velto-pending-upload:img/a.png".
    record.StorageURL = PendingStorageURL(relativePath);
    return record;
}

}  // namespace

std::string PendingStorageURL(std::string_view path) {
    return fmt::format("{}{}", kPendingScheme, path);
}

// Searches the whole text, not just its start, so a page with one pending link among its words
// counts.
bool HoldsPendingStorageURL(std::string_view text) {
    return text.find(kPendingScheme) != std::string_view::npos;
}

// Both views are copied into strings, because the entry outlives the caller's arguments.
void PlanningWriter::record(std::string_view operation, std::string_view subject) {
    std::lock_guard lock(m_mutex);
    m_planned.push_back({std::string(operation), std::string(subject)});
}

// Returns a copy made under the lock, so the caller can go through it while other threads still
// add entries.
std::vector<PlannedWrite> PlanningWriter::planned() const {
    std::lock_guard lock(m_mutex);
    return m_planned;
}

// The service it would create has no id until the platform gives it one.
Result<api::Service> PlanningWriter::CreateService(
    std::string_view, std::string_view, std::string_view name, std::string_view slug,
    std::string_view description, std::string_view,
    const std::optional<std::vector<api::ServiceLink>>&,
    const std::optional<std::vector<api::ServiceMetadata>>&, const std::optional<nlohmann::json>&) {
    record("CreateService", name);
    return api::Service{"", std::string(name), std::string(slug), std::string(description), {}};
}

Result<api::Service> PlanningWriter::UpdateService(
    std::string_view, std::string_view serviceID,
    const std::map<std::string, nlohmann::ordered_json>&) {
    record("UpdateService", serviceID);
    // Only the id is filled in. The requested updates are not echoed, so name, slug and
    // description are empty in this answer.
    return api::Service{std::string(serviceID), {}, {}, {}, {}};
}

// Granted at once: no one else is kept waiting for a run that changes nothing.
api::LockResult PlanningWriter::AcquireServiceLockWithOptions(std::string_view,
                                                              std::string_view serviceID,
                                                              std::string_view operation, bool) {
    // The subject here is the operation the lock is for, not the service's id as in UpdateService.
    record("AcquireServiceLockWithOptions", operation);
    api::ServiceLock lock;
    lock.ServiceID = serviceID;
    lock.Operation = operation;
    return lock;
}

Status PlanningWriter::ReleaseServiceLock(std::string_view, std::string_view) {
    record("ReleaseServiceLock", "");
    return {};
}

Result<api::AssetRecord> PlanningWriter::UploadServiceFile(std::string_view, std::string_view,
                                                           std::string_view localPath,
                                                           std::string_view relativePath) {
    // A failed check returns from here, before the write is noted, so the plan holds only uploads
    // that passed.
    VELTO_TRY(planned, plannedUpload(localPath, relativePath));
    record("UploadServiceFile", relativePath);
    return planned;
}

// Handles the items one after another and goes on past a failure. The records keep the items'
// order but leave out the failed ones, so they cannot be matched to items by index.
api::UploadFilesResult PlanningWriter::UploadServiceFiles(std::string_view, std::string_view,
                                                          const std::vector<api::UploadItem>& items,
                                                          const std::function<void()>& finished) {
    api::UploadFilesResult out;
    std::string failures;
    for (const auto& item : items) {
        auto planned = plannedUpload(item.FilePath, item.RelativePath);
        // Called once for each item, whether it passed or failed, so a progress count still
        // reaches the total.
        if (finished) finished();
        if (planned) {
            // Noted under the single upload's name, one entry per file, so the plan does not show
            // which files came as a batch.
            record("UploadServiceFile", item.RelativePath);
            out.records.push_back(std::move(*planned));
        } else {
            failures +=
                fmt::format("failed to upload {}: {}\n", item.RelativePath, planned.error().text());
        }
    }
    // The error does not empty the records: with three items of which the second is an empty file,
    // the caller gets two records and an error naming the second. Callers must look at both.
    if (!failures.empty()) out.error = Error("some uploads failed:\n" + failures);
    return out;
}

// No copy on disk is needed: the record follows from the text.
Result<api::AssetRecord> PlanningWriter::UploadPageText(std::string_view, std::string_view,
                                                        std::string_view relativePath,
                                                        std::string_view text) {
    // Hashes the text in memory, and does not pass through plannedUpload, so the check for empty
    // files does not apply: an empty text gives a record of size 0.
    VELTO_TRY(hash, util::ComputeMD5String(text));
    // Noted under the same name as a file upload, so pages and assets look alike in the plan.
    record("UploadServiceFile", relativePath);
    api::AssetRecord stored;
    stored.Path = relativePath;
    stored.Hash = std::move(hash);
    stored.Size = static_cast<std::int64_t>(text.size());
    stored.StorageURL = PendingStorageURL(relativePath);
    return stored;
}

Status PlanningWriter::DeleteServiceFile(std::string_view, std::string_view,
                                         std::string_view filePath) {
    record("DeleteServiceFile", filePath);
    return {};
}

Status PlanningWriter::DeleteServiceAssets(std::string_view, std::string_view,
                                           const std::vector<std::string>& paths) {
    std::string subject;
    // The separator goes before each path but the first: "a" and "b" give "a, b". An empty list
    // still leaves one entry, with an empty subject.
    for (const auto& path : paths) subject += (subject.empty() ? "" : ", ") + path;
    record("DeleteServiceAssets", subject);
    return {};
}

Status PlanningWriter::UpdateServicePages(std::string_view, std::string_view,
                                          const std::vector<api::PageRecord>&,
                                          const std::optional<nlohmann::json>&) {
    record("UpdateServicePages", "");
    return {};
}

Status PlanningWriter::UpdateAssetRegister(std::string_view, std::string_view,
                                           const std::vector<api::AssetRecord>&) {
    record("UpdateAssetRegister", "");
    return {};
}

Result<std::optional<api::ApiSpec>> PlanningWriter::AssociateApiSpec(
    std::string_view, std::string_view, std::string_view filePath, std::string_view storageURL,
    std::string_view hash, std::int64_t size, std::string_view format) {
    record("AssociateApiSpec", filePath);
    // Echoes the arguments, so a pending storage URL handed in comes back unchanged in the spec.
    api::ApiSpec spec;
    spec.FilePath = filePath;
    spec.StorageURL = storageURL;
    spec.Hash = hash;
    spec.Size = size;
    spec.Format = format;
    return spec;
}

Status PlanningWriter::DeleteServiceApiSpec(std::string_view, std::string_view) {
    // Noted without a subject, so the plan tells that a spec would be deleted but not of which
    // service.
    record("DeleteServiceApiSpec", "");
    return {};
}

}  // namespace velto::publish
