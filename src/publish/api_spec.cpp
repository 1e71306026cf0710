#include "publish/api_spec.hpp"

#include "util/file_system.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

// Upload the file and attach it, with the events around both requests.
Status sendApiSpec(const ServiceTarget& target, const std::filesystem::path& localPath,
                   std::string_view storedName, std::string_view hash, std::int64_t size,
                   ApiSpecPublishEvents& events) {
    events.uploading();
    auto uploaded = target.client.UploadServiceFile(target.token, target.serviceID,
                                                    localPath.string(), storedName);
    if (!uploaded) {
        events.failed();
        return Fail(Error::Wrap("failed to upload API spec file", uploaded.error()));
    }
    auto attached = target.client.AssociateApiSpec(target.token, target.serviceID, storedName,
                                                   uploaded->StorageURL, hash, size, "openapi");
    if (!attached) {
        events.failed();
        return Fail(Error::Wrap("failed to associate API spec with service", attached.error()));
    }
    events.uploaded();
    return {};
}

}  // namespace

Status publishApiSpec(const ServiceTarget& target, const std::filesystem::path& localPath,
                      std::string_view storedName, bool force, ApiSpecPublishEvents& events) {
    auto hash = util::ComputeFileHash(localPath);
    if (!hash) return Fail(Error::Wrap("failed to calculate API spec file hash", hash.error()));
    auto info = util::StatPath(localPath);
    if (!info) return Fail(Error::Wrap("failed to get API spec file info", info.error()));

    if (!force) {
        auto existing = target.client.GetServiceApiSpec(target.token, target.serviceID);
        if (!existing)
            return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
        const std::optional<api::ApiSpec>& stored = *existing;
        if (stored && stored->Hash == *hash) {
            events.unchanged();
            return {};
        }
        if (stored)
            events.changed(stored->Hash, *hash);
        else
            events.absent();
    }
    return sendApiSpec(target, localPath, storedName, *hash, info->size, events);
}

Status deleteApiSpec(const ServiceTarget& target, ApiSpecDeleteEvents& events) {
    const api::Client& client = target.client;
    auto existing = client.GetServiceApiSpec(target.token, target.serviceID);
    if (!existing) return Fail(Error::Wrap("failed to get existing API spec", existing.error()));
    if (!*existing) {
        events.absent();
    } else {
        const api::ApiSpec& spec = **existing;
        events.found(spec);
        if (!spec.FilePath.empty()) {
            events.deletingFile(spec.FilePath);
            if (auto deleted =
                    client.DeleteServiceFile(target.token, target.serviceID, spec.FilePath))
                events.fileDeleted();
            else
                events.fileNotDeleted(spec.FilePath, deleted.error());
        }
    }
    events.deletingRecord();
    if (auto deleted = client.DeleteServiceApiSpec(target.token, target.serviceID); !deleted)
        return Fail(Error::Wrap("failed to delete API spec", deleted.error()));
    return {};
}

}  // namespace velto::publish
