#pragma once

// The platform's REST API: one Client operation per call. Every operation
// takes the API token first, makes exactly one HTTP exchange (one per file
// for UploadServiceFiles), never prints (apart from DeleteServiceAssets'
// DEBUG line), and returns its result or an error value. Only when its retry
// policy allows does an operation send its request again (see api/retry.hpp).
// A Client holds only its base URL, the limits of its exchanges and its
// retry policy, so one may be shared by many threads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/records.hpp"
#include "api/retry.hpp"
#include "api/transport.hpp"
#include "errors/errors.hpp"

namespace velto::api {

// The API base URL used when VELTO_API_URL is unset or empty.
inline constexpr std::string_view kDefaultBaseURL = "https://api.veltodocs.com/api";
// The most uploads UploadServiceFiles runs at once.
inline constexpr std::size_t kMaxConcurrentUploads = 10;

// The outcome of ValidateToken. A refused or malformed token is a plain
// not-valid result; the organization and permissions are set only when valid
// (permissions stay absent when the platform sends none).
struct ValidateTokenResult {
    bool valid = false;
    std::optional<OrganizationInfo> org;
    std::optional<std::map<std::string, bool>> permissions;
};

// Why AcquireServiceLockWithOptions got no lock: the error, and when the
// service is locked by someone else, that holder's lock.
struct LockRefusal {
    Error error;
    std::optional<ServiceLock> holder;
    // Whether the platform may have granted the lock all the same: the
    // request went out and no answer that refused it came back whole (the
    // connection broke, or a success arrived in a form that cannot be read).
    bool mayBeHeld = false;
};

// Whether the platform names this token as the lock's holder. It names a
// holder by its organization and "(token <fingerprint>)", the first eight
// hex digits of the token's SHA-256, so a run can recognise a lock that its
// own token holds without the token ever being shown. Two jobs sharing a
// token share its fingerprint too: this says the token, not the run.
bool HeldByToken(const ServiceLock& lock, std::string_view token);

// The lock on success, the refusal otherwise.
using LockResult = std::expected<ServiceLock, LockRefusal>;

// The outcome of UploadServiceFiles: the records of the uploads that
// succeeded (in completion order), and an error when any upload failed.
struct UploadFilesResult {
    std::vector<AssetRecord> records;
    std::optional<Error> error;
};

class Client {
public:
    explicit Client(std::string baseURL, Limits limits = {}, RetryPolicy retry = {})
        : m_baseURL(std::move(baseURL)), m_limits(limits), m_retry(std::move(retry)) {}

    // The base URL every request path is appended to.
    const std::string& GetBaseURL() const { return m_baseURL; }

    // Check a token: first its local form (prefix and length, no request),
    // then with the platform. Only 401 and 403, or a 2xx answer whose
    // `success` is false, say the token is not valid. Any other answer fails
    // with "status <code>" and the platform's `error` text (or the start of a
    // body that is not JSON), as do a failed exchange and a 2xx answer that
    // is not the expected JSON: an outage is not a bad token. A 404, the
    // first answer a base URL without the API's path gets, is a user error
    // whose suggestion is to check VELTO_API_URL (see WrapValidationError).
    Result<ValidateTokenResult> ValidateToken(std::string_view token) const;

    // List the organization's services in the platform's order.
    Result<std::vector<Service>> ListServices(std::string_view token,
                                              std::string_view organizationID) const;

    // Create a service. Absent links, metadata or config are sent as null.
    Result<Service> CreateService(std::string_view token, std::string_view organizationID,
                                  std::string_view name, std::string_view slug,
                                  std::string_view description, std::string_view repository,
                                  const std::optional<std::vector<ServiceLink>>& links,
                                  const std::optional<std::vector<ServiceMetadata>>& metadata,
                                  const std::optional<nlohmann::json>& config) const;

    // Update a service with the given keys, sent in ascending key order. Each
    // value is written in its own key order: build link and metadata lists
    // with ToJson (declaration order) and plain maps as nlohmann::json, which
    // converts with its keys ascending.
    Result<Service> UpdateService(
        std::string_view token, std::string_view serviceID,
        const std::map<std::string, nlohmann::ordered_json>& updates) const;

    // Take the service's lock for the named operation.
    LockResult AcquireServiceLockWithOptions(std::string_view token, std::string_view serviceID,
                                             std::string_view operation, bool forceAcquire) const;

    // Give the service's lock back. Never aborted by an interrupt, so that
    // clean-up still releases the lock.
    Status ReleaseServiceLock(std::string_view token, std::string_view serviceID) const;

    // The service's page list in the platform's order.
    // With `kept`, ask only for a change of the kept list, and keep the list
    // the platform sends (or forget it when the platform names no validator).
    Result<std::vector<PageRecord>> GetServicePages(std::string_view token,
                                                    std::string_view serviceID,
                                                    KeptList* kept = nullptr) const;

    // Replace the service's page list; an absent config sends no config key.
    Status UpdateServicePages(std::string_view token, std::string_view serviceID,
                              const std::vector<PageRecord>& pages,
                              const std::optional<nlohmann::json>& config) const;

    // Delete one stored file by the relative path it was uploaded under.
    Status DeleteServiceFile(std::string_view token, std::string_view serviceID,
                             std::string_view filePath) const;

    // Upload one local file under a relative path, streamed from disk.
    Result<AssetRecord> UploadServiceFile(std::string_view token, std::string_view serviceID,
                                          std::string_view localPath,
                                          std::string_view relativePath) const;

    // Upload several files, at most kMaxConcurrentUploads at once. Every
    // upload runs to its end; failures are gathered into one error
    // "some uploads failed:\n..." returned with the successful records.
    // `finished` (when set) is called once per ended upload, on the calling
    // thread, so that a count shown to the user can follow.
    UploadFilesResult UploadServiceFiles(std::string_view token, std::string_view serviceID,
                                         const std::vector<UploadItem>& items,
                                         const std::function<void()>& finished = {}) const;

    // The service's asset register in the platform's order.
    // `kept` as for GetServicePages.
    Result<std::vector<AssetRecord>> GetServiceAssets(std::string_view token,
                                                      std::string_view serviceID,
                                                      KeptList* kept = nullptr) const;

    // Replace the service's asset register.
    Status UpdateAssetRegister(std::string_view token, std::string_view serviceID,
                               const std::vector<AssetRecord>& assets) const;

    // Remove assets by relative path; prints the request URL as a DEBUG line.
    Status DeleteServiceAssets(std::string_view token, std::string_view serviceID,
                               const std::vector<std::string>& paths) const;

    // The service's API specification, or none when it has none (404).
    Result<std::optional<ApiSpec>> GetServiceApiSpec(std::string_view token,
                                                     std::string_view serviceID) const;

    // Attach an uploaded file to the service as its API specification.
    Result<std::optional<ApiSpec>> AssociateApiSpec(std::string_view token,
                                                    std::string_view serviceID,
                                                    std::string_view filePath,
                                                    std::string_view storageURL,
                                                    std::string_view hash, std::int64_t size,
                                                    std::string_view format) const;

    // Detach the service's API specification; a 404 counts as success.
    Status DeleteServiceApiSpec(std::string_view token, std::string_view serviceID) const;

private:
    std::string m_baseURL;
    Limits m_limits;
    RetryPolicy m_retry;
};

// The failure of ValidateToken with `prefix` before its text; the
// suggestion to check VELTO_API_URL, when the answer was a 404, stays on the
// outer error, since only that one's suggestion is ever shown.
Error WrapValidationError(std::string_view prefix, const Error& cause);

// Make a client for the base URL in VELTO_API_URL (read on every call; one
// trailing slash removed), or kDefaultBaseURL when it is unset or empty,
// sending requests again as the retry policy says.
Client NewClient(RetryPolicy retry = {});

}  // namespace velto::api
