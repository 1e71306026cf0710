// The test API under /_admin/, registered only with --test-mode: scripted
// faults, the request log, a service's full state, and planted locks.

#include <fmt/format.h>

#include <algorithm>

#include "platform/api/routes.hpp"

namespace velto::platform {
namespace {

// A description that ParseFault refuses is answered with 400 and its error text, and the table
// stays as it was. On success the answer lists the whole table, not just the new fault.
void addFault(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    auto fault = ParseFault(*body);
    if (!fault) return SendError(ctx.res, 400, fault.error().text());
    ctx.state.faults.add(std::move(*fault));
    // add and toJson take the table's lock separately, so the list can already reflect what other
    // requests did in between.
    SendOk(ctx.res, {{"faults", ctx.state.faults.toJson()}});
}

void listFaults(Context& ctx) {
    SendOk(ctx.res, {{"faults", ctx.state.faults.toJson()}});
}

void clearFaults(Context& ctx) {
    ctx.state.faults.clear();
    SendOk(ctx.res);
}

void listRequests(Context& ctx) {
    SendOk(ctx.res, {{"requests", ctx.state.requests.toJson()}});
}

void clearRequests(Context& ctx) {
    ctx.state.requests.clear();
    SendOk(ctx.res);
}

// The service named by ?service=ID, or by ?slug=S (optionally with &org=ID).
std::optional<ServiceRow> serviceFromQuery(Context& ctx, const Json* body = nullptr) {
    std::string id = QueryValue(ctx.req, "service").value_or("");
    std::string slug = QueryValue(ctx.req, "slug").value_or("");
    std::string org = QueryValue(ctx.req, "org").value_or("");
    if (body) {
        // Each field of the body is read on its own, and a wrong type in any of the three ends the
        // lookup with a 400, even if the query named a service.
        auto bodyId = OptionalText(*body, "serviceId");
        auto bodySlug = OptionalText(*body, "slug");
        auto bodyOrg = OptionalText(*body, "org");
        if (!bodyId || !bodySlug || !bodyOrg) {
            SendError(ctx.res, 400, "serviceId, slug and org must be strings");
            return std::nullopt;
        }
        // A text in the body replaces the query's value for that field only. With ?service=A and a
        // body holding just slug "b", id stays A and the slug is then ignored, because an id wins
        // below.
        id = bodyId->value_or(id);
        slug = bodySlug->value_or(slug);
        org = bodyOrg->value_or(org);
    }
    auto found = !id.empty() ? ctx.state.store.findService(id)
                             : ctx.state.store.findServiceBySlug(org, slug);
    // The result has two layers: a failed store call is an internal error, while a call that
    // worked but found no row is a 404.
    if (!found) {
        SendInternalError(ctx, found.error());
        return std::nullopt;
    }
    if (!*found) SendError(ctx.res, 404, "service not found");
    // After the 404 this is empty as well, so callers need only return on an empty result: the
    // answer has already been written.
    return *found;
}

// Gathers the rows of one service from the store, then its stored files. The first store read that
// fails ends the function with that error, so a partial state is never returned.
Result<Json> stateOf(Context& ctx, const ServiceRow& s) {
    auto& store = ctx.state.store;
    VELTO_TRY(pages, store.listPages(s.id));
    VELTO_TRY(config, store.pageConfig(s.id));
    VELTO_TRY(assets, store.listAssets(s.id));
    VELTO_TRY(spec, store.apiSpec(s.id));
    VELTO_TRY(lock, store.currentLock(s.id));
    Json out = {{"success", true}, {"service", ToJson(s)}, {"pageConfig", config}};
    out["pages"] = Json::array();
    for (const auto& p : pages) out["pages"].push_back(ToJson(p));
    out["assets"] = Json::array();
    for (const auto& a : assets) out["assets"].push_back(ToJson(a));
    // A missing specification or lock is written as null, so both keys are present in each answer
    // and a test can tell "none" from a misspelt key.
    out["apiSpec"] = spec ? ToJson(*spec) : Json(nullptr);
    out["lock"] = lock ? ToJson(*lock) : Json(nullptr);
    out["files"] = Json::array();
    for (const auto& f : ctx.state.files.list(s.id))
        out["files"].push_back({{"path", f.path}, {"size", f.size}});
    return out;
}

void serviceState(Context& ctx) {
    auto service = serviceFromQuery(ctx);
    if (!service) return;
    auto state = stateOf(ctx, *service);
    if (!state) return SendInternalError(ctx, state.error());
    // Sent as it stands, since stateOf has already put the success key into the object.
    SendJson(ctx.res, 200, *state);
}

// Plant a lock held by someone no token can be: tests of a locked service.
void plantLock(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    // The body is passed along, so the service can be named there or in the query.
    auto service = serviceFromQuery(ctx, &*body);
    if (!service) return;
    auto lockedBy = OptionalText(*body, "lockedBy");
    auto operation = OptionalText(*body, "operation");
    auto ttl = OptionalInteger(*body, "ttlSeconds");
    if (!lockedBy || !operation || !ttl)
        return SendError(ctx.res, 400, "lockedBy, operation: strings; ttlSeconds: integer");
    std::string holder = lockedBy->value_or("another publisher");
    std::int64_t now = NowSeconds();
    // The expiry is now plus a lifetime clamped to 1 to 10,000,000 seconds: absent gives 600, 0 or
    // a negative number gives 1, and 20,000,000 gives 10,000,000. The lock therefore ends later
    // than it starts, and a huge ttlSeconds cannot overflow the sum.
    LockRow lock{service->id, "admin:" + holder,
                 holder,      operation->value_or("cli-publish"),
                 now,         now + std::clamp<std::int64_t>(ttl->value_or(600), 1, 10'000'000)};
    if (auto put = ctx.state.store.putLock(lock); !put) return SendInternalError(ctx, put.error());
    SendOk(ctx.res, {{"lock", ToJson(lock)}});
}

// Reads no body, so unlike plantLock it finds the service by the query alone.
void dropLock(Context& ctx) {
    auto service = serviceFromQuery(ctx);
    if (!service) return;
    auto released = ctx.state.store.releaseLock(service->id, "", true);
    if (!released) return SendInternalError(ctx, released.error());
    SendOk(ctx.res);
}

}  // namespace

// Every route here asks for Access::Admin. The same path serves several handlers, told apart by
// the HTTP method; a new route should keep the admin access, since these handlers expose and
// change the state of services.
void RegisterAdminRoutes(Router& router) {
    router.add("POST", "/_admin/faults", Access::Admin, addFault);
    router.add("GET", "/_admin/faults", Access::Admin, listFaults);
    router.add("DELETE", "/_admin/faults", Access::Admin, clearFaults);
    router.add("GET", "/_admin/requests", Access::Admin, listRequests);
    router.add("DELETE", "/_admin/requests", Access::Admin, clearRequests);
    router.add("GET", "/_admin/state", Access::Admin, serviceState);
    router.add("POST", "/_admin/locks", Access::Admin, plantLock);
    router.add("DELETE", "/_admin/locks", Access::Admin, dropLock);
}

}  // namespace velto::platform
