/*
 * Sends a service's API specification to the platform, or removes it, reporting progress as events
 * and the outcome in an ApiSpecReport. Publishing hashes the local file, compares that with the
 * stored record unless forced, and passes on to sendApiSpec when an upload is due. Deleting looks
 * up the record, removes the file it names and then the record itself. Reads go through
 * target.reads and changes through target.writer. The report is filled in step by step, so after a
 * failure it holds what was known by then.
 */
#include "publish/api_spec.hpp"

#include "util/file_system.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

// Upload the file and attach it, with the events around both requests.
Status sendApiSpec(const ServiceTarget& target, const std::filesystem::path& localPath,
                   std::string_view storedName, std::string_view hash, std::int64_t size,
                   Reporter& events, ApiSpecReport& report) {
    events.apiSpecUploading();
    ServiceWriter& writer = target.writer;
    // The upload has to come first, since attaching needs the StorageURL it returns. Either
    // request failing raises the same failure event, and the status becomes Uploaded after both
    // succeed.
    auto uploaded =
        writer.UploadServiceFile(target.token, target.serviceID, localPath.string(), storedName);
    if (!uploaded) {
        events.apiSpecUploadFailed();
        return Fail(Error::Wrap("failed to upload API spec file", uploaded.error()));
    }
    if (auto attached = writer.AssociateApiSpec(target.token, target.serviceID, storedName,
                                                uploaded->StorageURL, hash, size, "openapi");
        !attached) {
        events.apiSpecUploadFailed();
        return Fail(Error::Wrap("failed to associate API spec with service", attached.error()));
    }
    events.apiSpecUploaded();
    report.status = ApiSpecStatus::Uploaded;
    // The URL is recorded just for a writer whose sends() is true; otherwise storageUrl stays
    // unset.
    if (writer.sends()) report.file.storageUrl = uploaded->StorageURL;
    return {};
}

}  // namespace

Status publishApiSpec(const ServiceTarget& target, const std::filesystem::path& localPath,
                      std::string_view storedName, bool force, Reporter& events,
                      ApiSpecReport& report) {
    auto hash = util::ComputeFileHash(localPath);
    if (!hash) return Fail(Error::Wrap("failed to calculate API spec file hash", hash.error()));
    auto info = util::StatPath(localPath);
    if (!info) return Fail(Error::Wrap("failed to get API spec file info", info.error()));
    // Filled in before the platform is asked, so the report describes the local file in the
    // unchanged case as well.
    report.file = {std::string(storedName), info->size, *hash, std::nullopt};

    // With force there is no lookup, so previousHash is not set here and neither the changed nor
    // the absent event is raised.
    if (!force) {
        auto existing = target.reads.GetServiceApiSpec(target.token, target.serviceID);
        if (!existing)
            return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
        const std::optional<api::ApiSpec>& stored = *existing;
        if (stored) report.previousHash = stored->Hash;
        // Hashes alone decide: the same content under a different stored name still counts as
        // unchanged and is not uploaded.
        if (stored && stored->Hash == *hash) {
            events.apiSpecUnchanged();
            report.status = ApiSpecStatus::Unchanged;
            return {};
        }
        if (stored)
            events.apiSpecChanged(stored->Hash, *hash);
        else
            events.apiSpecAbsent();
    }
    return sendApiSpec(target, localPath, storedName, *hash, info->size, events, report);
}

Status deleteApiSpec(const ServiceTarget& target, Reporter& events, ApiSpecReport& report) {
    auto existing = target.reads.GetServiceApiSpec(target.token, target.serviceID);
    if (!existing) return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
    // Holds until the record's deletion succeeds; Deleted is set at the very end, and then only if
    // a record was found.
    report.status = ApiSpecStatus::Absent;
    if (!*existing) {
        events.apiSpecNotFound();
    } else {
        const api::ApiSpec& spec = **existing;
        events.apiSpecFound(spec);
        report.file = {spec.FilePath, spec.Size, spec.Hash, std::nullopt};
        // A record with an empty path has no file to remove, so this step is skipped and its
        // record is still deleted.
        if (!spec.FilePath.empty()) {
            events.deletingSpecFile(spec.FilePath);
            auto deleted =
                target.writer.DeleteServiceFile(target.token, target.serviceID, spec.FilePath);
            // A failed file deletion goes to the report and an event but does not return, so the
            // record is removed regardless.
            report.fileDeleted = deleted.has_value();
            if (deleted)
                events.specFileDeleted();
            else
                events.specFileNotDeleted(spec.FilePath, deleted.error());
        }
    }
    events.deletingSpecRecord();
    // Runs even when the lookup found nothing; an error from this request fails the whole call in
    // that case too.
    if (auto deleted = target.writer.DeleteServiceApiSpec(target.token, target.serviceID); !deleted)
        return Fail(Error::Wrap("failed to delete API spec", deleted.error()));
    if (*existing) report.status = ApiSpecStatus::Deleted;
    return {};
}

}  // namespace velto::publish
