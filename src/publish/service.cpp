/*
 * Looks a service up by slug, creates it, or updates its settings from the project file. The
 * lookup only reads and goes straight to the client; both changes go through a ServiceWriter, so
 * the writer the caller passes decides what becomes of them. Creation and update share
 * settingsMap, so the same project gives the same config either way.
 */
#include "publish/service.hpp"

#include "project/settings.hpp"

namespace velto::publish {
namespace {

// The service settings the platform keeps: the documentation folder (never
// empty after loading) and the README path when one is configured.
nlohmann::json settingsMap(const project::VeltoConfig& project) {
    nlohmann::json settings = nlohmann::json::object();
    settings["docsFolder"] = project::DocsFolder(project);
    // The key is left out, rather than sent empty, when no README path is configured.
    if (!project.Config.ReadmePath.empty()) settings["readmePath"] = project::ReadmePath(project);
    return settings;
}

}  // namespace

Result<ServiceLookup> checkServiceExists(const api::Client& client, std::string_view token,
                                         std::string_view organizationID, std::string_view slug) {
    auto services = client.ListServices(token, organizationID);
    if (!services) return Fail(Error::Wrap("failed to list services", services.error()));
    // The comparison is exact and the first match wins. No match is a success with a default
    // ServiceLookup, so callers can tell "not there" from a listing that failed.
    for (const auto& service : *services)
        if (service.Slug == slug) return ServiceLookup{true, service.ID};
    return ServiceLookup{};
}

Result<std::string> createService(ServiceWriter& writer, std::string_view token,
                                  std::string_view organizationID,
                                  const project::VeltoConfig& project) {
    // Empty lists stay nullopt, so the client is told nothing was given instead of receiving an
    // empty list.
    std::optional<std::vector<api::ServiceLink>> links;
    if (!project.Links.empty()) links = project.Links;
    std::optional<std::vector<api::ServiceMetadata>> metadata;
    if (!project.Metadata.empty()) metadata = project.Metadata;

    auto created = writer.CreateService(token, organizationID, project.Service, project.Slug,
                                        project.Description, project.Repository, links, metadata,
                                        settingsMap(project));
    if (!created) return Fail(Error::Wrap("failed to create service", created.error()));
    return created->ID;
}

Status updateServiceConfig(ServiceWriter& writer, std::string_view token,
                           std::string_view serviceID, const project::VeltoConfig& project) {
    std::map<std::string, nlohmann::ordered_json> updates;
    // Name and description are sent even when empty, while tags, links and metadata are sent only
    // when they have entries: emptying one of those in the project file leaves its key out of the
    // update.
    updates["name"] = project.Service;
    updates["description"] = project.Description;
    if (!project.Tags.empty()) updates["tags"] = project.Tags;
    if (!project.Links.empty()) {
        nlohmann::ordered_json links = nlohmann::ordered_json::array();
        for (const auto& link : project.Links) links.push_back(api::ToJson(link));
        updates["links"] = std::move(links);
    }
    // A commit that requireNewerCommit put into the project's metadata travels to the platform in
    // this list, so that call has to come first.
    if (!project.Metadata.empty()) {
        nlohmann::ordered_json metadata = nlohmann::ordered_json::array();
        for (const auto& item : project.Metadata) metadata.push_back(api::ToJson(item));
        updates["metadata"] = std::move(metadata);
    }
    updates["config"] = settingsMap(project);

    auto updated = writer.UpdateService(token, serviceID, updates);
    if (!updated)
        return Fail(Error::Wrap("failed to update service configuration", updated.error()));
    return {};
}

}  // namespace velto::publish
