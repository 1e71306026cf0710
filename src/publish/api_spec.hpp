#pragma once

// The service's API specification: one OpenAPI file stored on the platform
// and attached to the service. `docs publish` sends the configured file with
// the rest of the documentation; the spec commands send or remove one on
// their own. Both go through these steps, each showing them its own way.

#include <filesystem>
#include <string_view>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "publish/report.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

// What publishApiSpec reports along the way; every step is silent unless a
// command shows it.
class ApiSpecPublishEvents {
public:
    virtual ~ApiSpecPublishEvents() = default;
    // The platform's file has the local file's hash: nothing is sent.
    virtual void unchanged() {}
    // The platform's file has another hash.
    virtual void changed(std::string_view oldHash, std::string_view newHash) {
        (void)oldHash, (void)newHash;
    }
    // The service has no specification yet.
    virtual void absent() {}
    // The upload begins; then exactly one of uploaded or failed follows.
    virtual void uploading() {}
    virtual void uploaded() {}
    virtual void failed() {}
};

// Hash the local file and, unless the service's specification already has
// that hash (not asked at all with `force`), upload the file under
// `storedName` and attach it to the service as its OpenAPI specification.
// Record the outcome in `report` (status Unchanged or Uploaded, the file
// under its stored name, the previous hash when there was one).
// Fail with "failed to calculate API spec file hash: <cause>", "failed to get
// API spec file info: <cause>", "failed to get existing API spec: <cause>",
// "failed to upload API spec file: <cause>" or "failed to associate API spec
// with service: <cause>".
Status publishApiSpec(const ServiceTarget& target, const std::filesystem::path& localPath,
                      std::string_view storedName, bool force, ApiSpecPublishEvents& events,
                      ApiSpecReport& report);

// What deleteApiSpec reports along the way.
class ApiSpecDeleteEvents {
public:
    virtual ~ApiSpecDeleteEvents() = default;
    virtual void found(const api::ApiSpec& spec) { (void)spec; }
    virtual void absent() {}
    virtual void deletingFile(std::string_view path) { (void)path; }
    virtual void fileDeleted() {}
    virtual void fileNotDeleted(std::string_view path, const Error& cause) {
        (void)path, (void)cause;
    }
    virtual void deletingRecord() {}
};

// Remove the service's specification: its stored file first (a failure there
// is only reported), then the record, also when the platform named none.
// Record the outcome in `report` (Deleted with the record's file, or Absent).
// Fail with "failed to get existing API spec: <cause>" or "failed to delete
// API spec: <cause>".
Status deleteApiSpec(const ServiceTarget& target, ApiSpecDeleteEvents& events,
                     ApiSpecReport& report);

}  // namespace velto::publish
