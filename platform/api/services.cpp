// Organization details and services: who a token belongs to, and the
// organization's documented services.

#include <fmt/format.h>

#include "platform/api/routes.hpp"
#include "platform/store/crypto.hpp"

namespace velto::platform {
namespace {

// Counted in bytes, as checkName compares std::string::size(): 200 ASCII characters fit, but 101
// two-byte characters make 202 bytes and are refused.
constexpr std::size_t kMaxNameLength = 200;

void organizationDetails(Context& ctx) {
    const auto& org = ctx.identity.org;
    // The permissions are fixed: every token that reaches this handler is told it may read and
    // write.
    SendJson(ctx.res, 200,
             {{"success", true},
              {"organizationId", org.id},
              {"organization", {{"id", org.id}, {"name", org.name}}},
              {"permissions", {{"read", true}, {"write", true}}}});
}

void listServices(Context& ctx) {
    // The route asks only for a token, so the organization named in the path has to be compared
    // with the token's own here.
    if (ctx.params[0] != ctx.identity.org.id) {
        SendError(ctx.res, 403, "organization does not match the token");
        return;
    }
    auto services = ctx.state.store.listServices(ctx.identity.org.id);
    if (!services) return SendInternalError(ctx, services.error());
    Json list = Json::array();
    for (const auto& s : *services) list.push_back(ToJson(s));
    SendOk(ctx.res, {{"services", list}});
}

Status checkName(const std::string& text, const char* field) {
    if (text.empty()) return Fail(fmt::format("field \"{}\" must not be empty", field));
    if (text.size() > kMaxNameLength) return Fail(fmt::format("field \"{}\" is too long", field));
    return {};
}

// The list and map fields shared by create and update.
Status readShapeFields(const Json& body, ServiceRow& s) {
    // All three fields are read before one is assigned, so a malformed field leaves the row
    // untouched. An absent field keeps what the row holds: the defaults on create, the stored
    // value on update.
    VELTO_TRY(links, OptionalArray(body, "links"));
    VELTO_TRY(metadata, OptionalArray(body, "metadata"));
    VELTO_TRY(config, OptionalObject(body, "config"));
    if (links) s.links = *links;
    if (metadata) s.metadata = *metadata;
    if (config) s.config = *config;
    return {};
}

// Builds the row from the body alone. The id and times are left to createService, which also
// checks that the organization claimed here is the token's.
Result<ServiceRow> serviceFromCreateBody(const Json& body) {
    ServiceRow s;
    VELTO_TRY(name, RequiredText(body, "name"));
    VELTO_TRY(slug, RequiredText(body, "slug"));
    VELTO_TRY(org, RequiredText(body, "organizationId"));
    VELTO_TRY(description, OptionalText(body, "description"));
    VELTO_TRY(repository, OptionalText(body, "repository"));
    VELTO_TRY_STATUS(checkName(name, "name"));
    VELTO_TRY_STATUS(checkName(slug, "slug"));
    VELTO_TRY_STATUS(readShapeFields(body, s));
    s.name = name;
    s.slug = slug;
    s.organizationId = org;
    s.description = description.value_or("");
    s.repository = repository.value_or("");
    return s;
}

void createService(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    auto service = serviceFromCreateBody(*body);
    if (!service) return SendError(ctx.res, 400, service.error().text());
    if (service->organizationId != ctx.identity.org.id)
        return SendError(ctx.res, 403, "organization does not match the token");
    // Set only after the body and its organization passed. Both times come from one clock reading,
    // so a new service has equal values.
    service->id = NewServiceId();
    service->createdAt = service->updatedAt = NowSeconds();
    auto inserted = ctx.state.store.insertService(*service);
    if (!inserted) return SendInternalError(ctx, inserted.error());
    // The insert has two ways to fail: an error is a store failure and answers 500, while a false
    // value means the slug is taken and answers 409. No lookup comes before it, so two creates
    // racing for one slug are settled by the insert.
    if (!*inserted)
        return SendError(ctx.res, 409,
                         fmt::format("a service with slug \"{}\" already exists", service->slug));
    SendOk(ctx.res, {{"service", ToJson(*service)}}, 201);
}

// Only the fields a publisher may change; the slug, repository and owner stay.
Status applyUpdate(const Json& body, ServiceRow& s) {
    static constexpr std::string_view kAllowed[] = {"config",   "description", "links",
                                                    "metadata", "name",        "tags"};
    // One key outside the list refuses the whole update before a field is copied: {"name": "A",
    // "slug": "b"} fails on "slug" and the name stays as it was. The comparison is exact, so
    // "Name" is refused too.
    for (const auto& [key, value] : body.items())
        if (std::ranges::find(kAllowed, key) == std::end(kAllowed))
            return Fail(fmt::format("field \"{}\" cannot be updated", key));
    VELTO_TRY(name, OptionalText(body, "name"));
    VELTO_TRY(description, OptionalText(body, "description"));
    VELTO_TRY(tags, OptionalArray(body, "tags"));
    // Elements are checked one by one, so ["a", 1] is refused. An empty list passes and clears the
    // tags.
    if (tags)
        for (const auto& tag : *tags)
            if (!tag.is_string()) return Fail("field \"tags\" must be a list of strings");
    // The name may be absent, but one that is sent must not be empty. The description has no such
    // check, so "" clears it.
    if (name) VELTO_TRY_STATUS(checkName(*name, "name"));
    // This call already writes to the row, so it comes after the other checks; the assignments
    // below cannot be refused.
    VELTO_TRY_STATUS(readShapeFields(body, s));
    if (name) s.name = *name;
    if (description) s.description = *description;
    if (tags) s.tags = *tags;
    return {};
}

void updateService(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    // Changes go into a copy of the stored row, so fields the body leaves out are saved again with
    // their old values, and ctx.service still holds the old state if a check fails.
    ServiceRow updated = ctx.service;
    if (auto applied = applyUpdate(*body, updated); !applied)
        return SendError(ctx.res, 400, applied.error().text());
    // Moves even when the body is {} and no other field changes.
    updated.updatedAt = NowSeconds();
    if (auto saved = ctx.state.store.updateService(updated); !saved)
        return SendInternalError(ctx, saved.error());
    SendOk(ctx.res, {{"service", ToJson(updated)}});
}

}  // namespace

// Token routes have an identity but no loaded service, so their handlers compare organizations
// themselves where it matters. updateService needs Access::Service, because it starts from
// ctx.service.
void RegisterServiceRoutes(Router& router) {
    router.add("GET", "/api/organizations/details", Access::Token, organizationDetails);
    router.add("GET", "/api/organizations/{}/services", Access::Token, listServices);
    router.add("POST", "/api/services", Access::Token, createService);
    router.add("PUT", "/api/services/{}", Access::Service, updateService);
}

}  // namespace velto::platform
