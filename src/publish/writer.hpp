#pragma once

// Every request that changes something on the platform goes through a
// ServiceWriter; the command chooses one for the whole run. The sending
// writer passes each to the client; the planning writer (a dry run) sends
// none, records it, and answers as the platform would, so that the very same
// pipeline computes its plan (see publish/planning_writer.hpp). Reads are no writer's business:
// both kinds of run read the platform alike (see ServiceReads in publish/service_target.hpp). Local
// refusals (an empty file, an unreadable one) are the same for both.
//
// The operations carry the names of the client's calls they stand for.
// A writer may be called from several threads at once (uploads run on a pool).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "errors/errors.hpp"

namespace velto::publish {

class ServiceWriter {
public:
    virtual ~ServiceWriter() = default;

    // Whether the writes reach the platform. What a run shows for a request
    // that is sent (a spinner, a success line) follows this.
    virtual bool sends() const = 0;

    virtual Result<api::Service> CreateService(
        std::string_view token, std::string_view organizationID, std::string_view name,
        std::string_view slug, std::string_view description, std::string_view repository,
        const std::optional<std::vector<api::ServiceLink>>& links,
        const std::optional<std::vector<api::ServiceMetadata>>& metadata,
        const std::optional<nlohmann::json>& config) = 0;
    virtual Result<api::Service> UpdateService(
        std::string_view token, std::string_view serviceID,
        const std::map<std::string, nlohmann::ordered_json>& updates) = 0;

    virtual api::LockResult AcquireServiceLockWithOptions(std::string_view token,
                                                          std::string_view serviceID,
                                                          std::string_view operation,
                                                          bool forceAcquire) = 0;
    virtual Status ReleaseServiceLock(std::string_view token, std::string_view serviceID) = 0;

    virtual Result<api::AssetRecord> UploadServiceFile(std::string_view token,
                                                       std::string_view serviceID,
                                                       std::string_view localPath,
                                                       std::string_view relativePath) = 0;
    // `finished` is called once per ended upload (see the client's).
    virtual api::UploadFilesResult UploadServiceFiles(std::string_view token,
                                                      std::string_view serviceID,
                                                      const std::vector<api::UploadItem>& items,
                                                      const std::function<void()>& finished) = 0;
    // Upload a page's final text under its relative path. The client sends
    // files from disk, so the sending writer goes through a temporary copy
    // of its own ("velto-page-*.md" in the temporary folder, created
    // exclusively and removed on every way out); its failures name the page
    // ("failed to upload page <path>: ...").
    virtual Result<api::AssetRecord> UploadPageText(std::string_view token,
                                                    std::string_view serviceID,
                                                    std::string_view relativePath,
                                                    std::string_view text) = 0;
    virtual Status DeleteServiceFile(std::string_view token, std::string_view serviceID,
                                     std::string_view filePath) = 0;
    virtual Status DeleteServiceAssets(std::string_view token, std::string_view serviceID,
                                       const std::vector<std::string>& paths) = 0;

    virtual Status UpdateServicePages(std::string_view token, std::string_view serviceID,
                                      const std::vector<api::PageRecord>& pages,
                                      const std::optional<nlohmann::json>& config) = 0;
    virtual Status UpdateAssetRegister(std::string_view token, std::string_view serviceID,
                                       const std::vector<api::AssetRecord>& assets) = 0;

    virtual Result<std::optional<api::ApiSpec>> AssociateApiSpec(
        std::string_view token, std::string_view serviceID, std::string_view filePath,
        std::string_view storageURL, std::string_view hash, std::int64_t size,
        std::string_view format) = 0;
    virtual Status DeleteServiceApiSpec(std::string_view token, std::string_view serviceID) = 0;
};

// The writer of a real run: every write is one call of `client`, which it
// borrows (the client must outlive it).
std::unique_ptr<ServiceWriter> NewSendingWriter(const api::Client& client);

}  // namespace velto::publish
