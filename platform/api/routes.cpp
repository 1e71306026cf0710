/*
 * Gives the route handlers their common steps: reading a JSON body, building public file
 * addresses, queueing a search update and answering 500. ReadJsonBody sets the error answer itself
 * before it returns nothing, so a handler then only has to return.
 */
#include "platform/api/routes.hpp"

#include "platform/reader/search.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "platform/store/paths.hpp"

namespace velto::platform {

std::string PlatformState::storageUrl(std::string_view serviceId, std::string_view path) const {
    return fmt::format("{}/storage/{}/{}", publicBase, serviceId, EscapeUrlPath(path));
}

std::optional<Json> ReadJsonBody(Context& ctx, bool emptyIsObject) {
    std::string text;
    if (auto status = ctx.body.readAll(text, ctx.state.options.maxJsonBody);
        status != BodyStatus::Ok) {
        SendBodyFailure(ctx.res, status);
        return std::nullopt;
    }
    // Only a body of zero bytes counts as empty; a single space still goes to the parser.
    if (text.empty() && emptyIsObject) return Json::object();
    auto parsed = ParseJsonObject(text);
    if (!parsed) {
        SendError(ctx.res, 400, parsed.error().text());
        return std::nullopt;
    }
    return *parsed;
}

void ReindexForSearch(Context& ctx) {
    // Without an indexer there is nothing to mark or schedule.
    if (!ctx.state.search) return;
    // The index is complete again only once the indexer has run: a server
    // stopped or killed before that rebuilds it when it starts.
    if (auto marked = ctx.state.store.markSearchStale(ctx.service.id); !marked)
        fmt::print(stderr, "velto-platform: search index of service {}: {}\n", ctx.service.id,
                   marked.error().text());
    // Scheduled even when marking failed: the mark only matters after a restart, and this run can
    // still update the index.
    ctx.state.search->schedule(ctx.service.id);
}

void SendInternalError(Context& ctx, const Error& error) {
    fmt::print(stderr, "velto-platform: {} {}: {}\n", ctx.req.method, EscapeUrlPath(ctx.req.path),
               error.text());
    std::fflush(stderr);
    SendError(ctx.res, 500, "internal error");
}

}  // namespace velto::platform
