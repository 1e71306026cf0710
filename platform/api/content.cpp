// A service's content records: the page list, the asset register and the API
// specification. The client sends whole lists; the platform keeps them as sent.

#include <fmt/format.h>

#include "platform/api/routes.hpp"
#include "platform/reader/search.hpp"
#include "platform/store/paths.hpp"

namespace velto::platform {
namespace {

// The list under `key` of a body, each element an object.
Result<Json> objectList(const Json& body, const char* key) {
    VELTO_TRY(list, OptionalArray(body, key));
    if (!list) return Fail(fmt::format("missing field \"{}\"", key));
    for (const auto& item : *list)
        if (!item.is_object()) return Fail(fmt::format("each of \"{}\" must be an object", key));
    return *list;
}

Result<PageRow> pageFromJson(const Json& j) {
    VELTO_TRY(filePath, RequiredText(j, "filePath"));
    VELTO_TRY(title, OptionalText(j, "title"));
    VELTO_TRY(order, OptionalInteger(j, "order"));
    VELTO_TRY(storageUrl, OptionalText(j, "storageUrl"));
    VELTO_TRY(hash, OptionalText(j, "hash"));
    if (auto why = CheckRelativePath(filePath)) return Fail(fmt::format("filePath: {}", *why));
    return PageRow{filePath,          title.value_or(""),
                   order.value_or(0), storageUrl.value_or(""),
                   hash.value_or(""), 0};
}

Result<AssetRow> assetFromJson(const Json& j) {
    VELTO_TRY(path, RequiredText(j, "path"));
    VELTO_TRY(hash, OptionalText(j, "hash"));
    VELTO_TRY(size, OptionalInteger(j, "size"));
    VELTO_TRY(storageUrl, OptionalText(j, "storageUrl"));
    VELTO_TRY(contentType, OptionalText(j, "contentType"));
    if (auto why = CheckRelativePath(path)) return Fail(fmt::format("path: {}", *why));
    if (size.value_or(0) < 0) return Fail("field \"size\" must not be negative");
    return AssetRow{path,
                    hash.value_or(""),
                    size.value_or(0),
                    storageUrl.value_or(""),
                    contentType.value_or(""),
                    0};
}

template <class Row, class Convert>
Result<std::vector<Row>> rowsOf(const Json& list, Convert convert) {
    std::vector<Row> rows;
    for (const auto& item : list) {
        VELTO_TRY(row, convert(item));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The validator of a service's lists: the revision that every write to its
// pages, assets or API specification raises, and the time of that write, so
// that a revision counted again from 1 (a new data folder) is another tag.
// Taken before the list is read: a write in between makes the list newer
// than its tag, which costs the client a full list next time, never a
// change it does not see.
std::optional<std::string> listTag(Context& ctx) {
    auto publication = ctx.state.store.publication(ctx.service.id);
    if (!publication) {
        SendInternalError(ctx, publication.error());
        return std::nullopt;
    }
    const Publication current = publication->value_or(Publication{});
    return fmt::format("\"{}.{}\"", current.revision, current.publishedAt);
}

// Answer 304 when the client holds the list of this tag, and name the tag on
// every answer; true when the 304 was sent.
bool answeredUnchanged(Context& ctx, const std::string& tag) {
    ctx.res.set_header("ETag", tag);
    const std::string held = ctx.req.get_header_value("If-None-Match");
    if (held.empty() || held != tag) return false;
    ctx.res.status = 304;
    return true;
}

void getPages(Context& ctx) {
    auto tag = listTag(ctx);
    if (!tag || answeredUnchanged(ctx, *tag)) return;
    OkRows rows("pages");
    PageRowJson writer;
    auto listed = ctx.state.store.forEachPage(
        ctx.service.id, [&](const PageRow& page) { writer.append(rows.next(), page); });
    if (!listed) return SendInternalError(ctx, listed.error());
    std::move(rows).send(ctx.res);
}

void replacePages(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    auto config = OptionalObject(*body, "config");
    if (!config) return SendError(ctx.res, 400, config.error().text());
    auto list = objectList(*body, "pages");
    if (!list) return SendError(ctx.res, 400, list.error().text());
    auto rows = rowsOf<PageRow>(*list, pageFromJson);
    if (!rows) return SendError(ctx.res, 400, rows.error().text());
    auto saved = ctx.state.store.replacePages(ctx.service.id, std::move(*rows), *config);
    if (!saved) return SendInternalError(ctx, saved.error());
    ReindexForSearch(ctx);
    SendOk(ctx.res, {{"message", fmt::format("{} pages saved", list->size())}});
}

void getAssets(Context& ctx) {
    auto tag = listTag(ctx);
    if (!tag || answeredUnchanged(ctx, *tag)) return;
    auto assets = ctx.state.store.listAssets(ctx.service.id);
    if (!assets) return SendInternalError(ctx, assets.error());
    Json list = Json::array();
    for (const auto& a : *assets) list.push_back(ToJson(a));
    SendOk(ctx.res, {{"assets", list}});
}

void replaceAssets(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    auto list = objectList(*body, "assets");
    if (!list) return SendError(ctx.res, 400, list.error().text());
    auto rows = rowsOf<AssetRow>(*list, assetFromJson);
    if (!rows) return SendError(ctx.res, 400, rows.error().text());
    auto saved = ctx.state.store.replaceAssets(ctx.service.id, std::move(*rows));
    if (!saved) return SendInternalError(ctx, saved.error());
    SendOk(ctx.res, {{"message", fmt::format("{} assets registered", list->size())}});
}

// Remove register entries and their stored files; paths that name nothing
// are fine (the wanted state is reached), but unsafe ones refuse the request.
void deleteAssets(Context& ctx) {
    auto paths = QueryValues(ctx.req, "paths");
    for (const auto& path : paths)
        if (auto why = CheckRelativePath(path)) return SendError(ctx.res, 400, *why);
    auto removed = ctx.state.store.deleteAssets(ctx.service.id, paths);
    if (!removed) return SendInternalError(ctx, removed.error());
    for (const auto& path : paths)
        if (auto r = ctx.state.files.remove(ctx.service.id, path); !r)
            return SendInternalError(ctx, r.error());
    SendOk(ctx.res, {{"message", fmt::format("{} assets deleted", paths.size())}});
}

void getApiSpec(Context& ctx) {
    auto spec = ctx.state.store.apiSpec(ctx.service.id);
    if (!spec) return SendInternalError(ctx, spec.error());
    if (!*spec) return SendError(ctx.res, 404, "service has no API specification");
    SendOk(ctx.res, {{"apiSpec", ToJson(**spec)}});
}

Result<ApiSpecRow> apiSpecFromJson(const Json& j) {
    VELTO_TRY(filePath, RequiredText(j, "filePath"));
    VELTO_TRY(format, OptionalText(j, "format"));
    VELTO_TRY(hash, RequiredText(j, "hash"));
    VELTO_TRY(size, OptionalInteger(j, "size"));
    VELTO_TRY(storageUrl, RequiredText(j, "storageUrl"));
    if (auto why = CheckRelativePath(filePath)) return Fail(fmt::format("filePath: {}", *why));
    if (size.value_or(0) < 0) return Fail("field \"size\" must not be negative");
    return ApiSpecRow{filePath,    storageUrl, hash, size.value_or(0), format.value_or("openapi"),
                      NowSeconds()};
}

void attachApiSpec(Context& ctx) {
    auto body = ReadJsonBody(ctx);
    if (!body) return;
    auto spec = apiSpecFromJson(*body);
    if (!spec) return SendError(ctx.res, 400, spec.error().text());
    if (auto saved = ctx.state.store.putApiSpec(ctx.service.id, *spec); !saved)
        return SendInternalError(ctx, saved.error());
    SendOk(ctx.res, {{"apiSpec", ToJson(*spec)}});
}

void detachApiSpec(Context& ctx) {
    auto deleted = ctx.state.store.deleteApiSpec(ctx.service.id);
    if (!deleted) return SendInternalError(ctx, deleted.error());
    if (!*deleted) return SendError(ctx.res, 404, "service has no API specification");
    SendOk(ctx.res, {{"message", "API specification removed"}});
}

}  // namespace

void RegisterContentRoutes(Router& router) {
    router.add("GET", "/api/services/{}/pages", Access::Service, getPages);
    router.add("POST", "/api/services/{}/pages", Access::ServiceContent, replacePages);
    router.add("GET", "/api/services/{}/assets", Access::Service, getAssets);
    router.add("POST", "/api/services/{}/assets", Access::ServiceContent, replaceAssets);
    router.add("DELETE", "/api/services/{}/assets", Access::ServiceContent, deleteAssets);
    router.add("GET", "/api/services/{}/apiSpec", Access::Service, getApiSpec);
    router.add("POST", "/api/services/{}/apiSpec", Access::ServiceContent, attachApiSpec);
    router.add("DELETE", "/api/services/{}/apiSpec", Access::ServiceContent, detachApiSpec);
}

}  // namespace velto::platform
