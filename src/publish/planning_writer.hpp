#pragma once

// The writer of a dry run, and the stand-in storage URL it answers with.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "publish/writer.hpp"

namespace velto::publish {

// The storage URL a dry run uses for a file the platform has not stored yet:
// the real one is known only from the platform's answer to the upload.
std::string PendingStorageURL(std::string_view path);
// Whether a text holds such a URL (so its final bytes are not known yet).
bool HoldsPendingStorageURL(std::string_view text);

// One write a dry run would have sent: the client call it stands for and
// what it concerns (a stored path, a service's name, or empty).
struct PlannedWrite {
    std::string operation;
    std::string subject;
};

// The writer of a dry run. It sends nothing and keeps nobody waiting: the
// lock is granted at once and never held. Uploads make the client's local
// checks and answer with the file's hash and size and a pending storage URL;
// a service it would create has an empty id; every other write succeeds.
class PlanningWriter final : public ServiceWriter {
public:
    bool sends() const override { return false; }
    Result<api::Service> CreateService(
        std::string_view token, std::string_view organizationID, std::string_view name,
        std::string_view slug, std::string_view description, std::string_view repository,
        const std::optional<std::vector<api::ServiceLink>>& links,
        const std::optional<std::vector<api::ServiceMetadata>>& metadata,
        const std::optional<nlohmann::json>& config) override;
    Result<api::Service> UpdateService(
        std::string_view token, std::string_view serviceID,
        const std::map<std::string, nlohmann::ordered_json>& updates) override;
    api::LockResult AcquireServiceLockWithOptions(std::string_view token,
                                                  std::string_view serviceID,
                                                  std::string_view operation,
                                                  bool forceAcquire) override;
    Status ReleaseServiceLock(std::string_view token, std::string_view serviceID) override;
    Result<api::AssetRecord> UploadServiceFile(std::string_view token, std::string_view serviceID,
                                               std::string_view localPath,
                                               std::string_view relativePath) override;
    api::UploadFilesResult UploadServiceFiles(std::string_view token, std::string_view serviceID,
                                              const std::vector<api::UploadItem>& items,
                                              const std::function<void()>& finished) override;
    Result<api::AssetRecord> UploadPageText(std::string_view token, std::string_view serviceID,
                                            std::string_view relativePath,
                                            std::string_view text) override;
    Status DeleteServiceFile(std::string_view token, std::string_view serviceID,
                             std::string_view filePath) override;
    Status DeleteServiceAssets(std::string_view token, std::string_view serviceID,
                               const std::vector<std::string>& paths) override;
    Status UpdateServicePages(std::string_view token, std::string_view serviceID,
                              const std::vector<api::PageRecord>& pages,
                              const std::optional<nlohmann::json>& config) override;
    Status UpdateAssetRegister(std::string_view token, std::string_view serviceID,
                               const std::vector<api::AssetRecord>& assets) override;
    Result<std::optional<api::ApiSpec>> AssociateApiSpec(std::string_view token,
                                                         std::string_view serviceID,
                                                         std::string_view filePath,
                                                         std::string_view storageURL,
                                                         std::string_view hash, std::int64_t size,
                                                         std::string_view format) override;
    Status DeleteServiceApiSpec(std::string_view token, std::string_view serviceID) override;

    // Every write asked for so far, in the order asked (concurrent uploads
    // in the order they came).
    std::vector<PlannedWrite> planned() const;

private:
    void record(std::string_view operation, std::string_view subject);

    mutable std::mutex m_mutex;
    std::vector<PlannedWrite> m_planned;
};

}  // namespace velto::publish
