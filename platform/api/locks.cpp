// Service locks: one publisher at a time per service, for a limited time.

#include <fmt/format.h>

#include "platform/api/routes.hpp"

namespace velto::platform {
namespace {

// Both lock bodies are optional in part: a missing flag means false.
std::optional<bool> readFlag(Context& ctx, const Json& body, const char* key) {
    auto flag = OptionalBool(body, key);
    if (!flag) {
        SendError(ctx.res, 400, flag.error().text());
        return std::nullopt;
    }
    return flag->value_or(false);
}

void acquireLock(Context& ctx) {
    auto body = ReadJsonBody(ctx, true);
    if (!body) return;
    auto force = readFlag(ctx, *body, "forceAcquire");
    if (!force) return;
    auto operation = OptionalText(*body, "operation");
    if (!operation) return SendError(ctx.res, 400, operation.error().text());

    std::int64_t now = NowSeconds();
    LockRow wanted{ctx.service.id,
                   ctx.identity.holderKey(),
                   ctx.identity.holderName(),
                   operation->value_or(""),
                   now,
                   now + ctx.state.options.lockTtlSeconds};
    auto decision = ctx.state.store.acquireLock(wanted, *force);
    if (!decision) return SendInternalError(ctx, decision.error());
    if (!decision->granted)
        return SendError(ctx.res, 423, "service is locked", {{"lock", ToJson(decision->lock)}});
    SendOk(ctx.res, {{"lock", ToJson(decision->lock)}});
}

// Releasing a lock that is not held succeeds: the caller wanted it free. A
// lock taken over by someone else (by force) is theirs now, and stays.
void releaseLock(Context& ctx) {
    auto body = ReadJsonBody(ctx, true);
    if (!body) return;
    auto force = readFlag(ctx, *body, "forceRelease");
    if (!force) return;
    auto outcome = ctx.state.store.releaseLock(ctx.service.id, ctx.identity.holderKey(), *force);
    if (!outcome) return SendInternalError(ctx, outcome.error());
    switch (*outcome) {
        case ReleaseOutcome::HeldByOther:
            return SendError(ctx.res, 409, "lock is held by another holder");
        case ReleaseOutcome::Released:
            return SendOk(ctx.res, {{"message", "lock released"}});
        case ReleaseOutcome::NotLocked:
            return SendOk(ctx.res, {{"message", "service was not locked"}});
    }
}

}  // namespace

void RegisterLockRoutes(Router& router) {
    router.add("POST", "/api/services/{}/locks", Access::Service, acquireLock);
    router.add("DELETE", "/api/services/{}/locks", Access::Service, releaseLock);
}

}  // namespace velto::platform
