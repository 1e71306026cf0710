#pragma once

// Finding, creating and updating the project's service on the platform.

#include <string>
#include <string_view>

#include "api/client.hpp"
#include "errors/errors.hpp"
#include "project/records.hpp"
#include "publish/writer.hpp"

namespace velto::publish {

// Whether the organization has a service with exactly this slug, and its id.
struct ServiceLookup {
    bool found = false;
    std::string id;
};

// Look the service up by slug (exact, case-sensitive; the first match wins);
// fail with "failed to list services: <cause>".
Result<ServiceLookup> checkServiceExists(const api::Client& client, std::string_view token,
                                         std::string_view organizationID, std::string_view slug);

// Create the service from the project file (no tags) and return its id (empty
// when the writer only plans); fail with "failed to create service: <cause>".
Result<std::string> createService(ServiceWriter& writer, std::string_view token,
                                  std::string_view organizationID,
                                  const project::VeltoConfig& project);

// Bring the service's name, description, tags, links, metadata and settings up
// to date; fail with "failed to update service configuration: <cause>".
Status updateServiceConfig(ServiceWriter& writer, std::string_view token,
                           std::string_view serviceID, const project::VeltoConfig& project);

}  // namespace velto::publish
