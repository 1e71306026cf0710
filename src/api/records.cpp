/*
 * Builds the JSON that service bodies carry for links and metadata. The list forms call the
 * single-entry forms in turn, so entries keep their order and follow the same rule for empty
 * descriptions.
 */
#include "api/records.hpp"

namespace velto::api {

using nlohmann::ordered_json;

ordered_json ToJson(const ServiceLink& link) {
    ordered_json j = ordered_json::object();
    j["title"] = link.Title;
    j["href"] = link.Href;
    if (!link.Description.empty()) j["description"] = link.Description;
    return j;
}

ordered_json ToJson(const std::vector<ServiceLink>& links) {
    // No links gives [], while CreateService writes null when the list itself is absent.
    ordered_json list = ordered_json::array();
    for (const auto& link : links) list.push_back(ToJson(link));
    return list;
}

ordered_json ToJson(const ServiceMetadata& entry) {
    ordered_json j = ordered_json::object();
    j["key"] = entry.Key;
    j["value"] = ordered_json(entry.Value);
    if (!entry.Description.empty()) j["description"] = entry.Description;
    return j;
}

ordered_json ToJson(const std::vector<ServiceMetadata>& entries) {
    ordered_json list = ordered_json::array();
    for (const auto& entry : entries) list.push_back(ToJson(entry));
    return list;
}

}  // namespace velto::api
