#pragma once

// The service's API specification: one OpenAPI file stored on the platform
// and attached to the service. `docs publish` sends the configured file with
// the rest of the documentation; the spec commands send or remove one on
// their own. Both go through these steps, each showing them its own way:
// the steps tell the reporter's API-spec events what happened.

#include <filesystem>
#include <string_view>

#include "api/records.hpp"
#include "errors/errors.hpp"
#include "publish/report.hpp"
#include "publish/reporter.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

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
                      std::string_view storedName, bool force, Reporter& events,
                      ApiSpecReport& report);

// Remove the service's specification: its stored file first (a failure there
// is only reported), then the record, also when the platform named none.
// Record the outcome in `report` (Deleted with the record's file, or Absent).
// Fail with "failed to get existing API spec: <cause>" or "failed to delete
// API spec: <cause>".
Status deleteApiSpec(const ServiceTarget& target, Reporter& events, ApiSpecReport& report);

}  // namespace velto::publish
