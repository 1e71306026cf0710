// The service's asset register.

#include <fmt/format.h>

#include "api/body.hpp"
#include "api/call.hpp"
#include "api/client.hpp"
#include "api/query.hpp"
#include "console/console.hpp"

namespace velto::api {
namespace {

using nlohmann::ordered_json;

// An asset as registered: every key written, updatedAt never.
ordered_json assetJson(const AssetRecord& asset) {
    // The keys go in ascending order, and ordered_json keeps that order in the body.
    ordered_json j = ordered_json::object();
    j["contentType"] = asset.ContentType;
    j["hash"] = asset.Hash;
    j["path"] = asset.Path;
    j["size"] = asset.Size;
    j["storageUrl"] = asset.StorageURL;
    return j;
}

// "paths=a&paths=b", each value escaped; empty for no paths.
std::string pathsQuery(const std::vector<std::string>& paths) {
    std::string query;
    for (const auto& path : paths) {
        if (!query.empty()) query += '&';
        // Escaping is needed because a raw '&' inside a path would end the value early and name a
        // different asset.
        query += "paths=" + QueryEscape(path);
    }
    return query;
}

}  // namespace

// The order of the steps matters: the validator is added before the call, a 304 is replaced by the
// kept list before the answer is judged, and the list is kept only after it decoded. A null kept
// turns this into a plain read.
Result<std::vector<AssetRecord>> Client::GetServiceAssets(std::string_view token,
                                                          std::string_view serviceID,
                                                          KeptList* kept) const {
    Request request{.method = "GET",
                    .url = fmt::format("{}/services/{}/assets", m_baseURL, serviceID),
                    .token = token};
    AskUnlessChanged(request, kept);
    VELTO_TRY(response,
              Call(request, SendWording::SendRequest, m_limits, m_retry, Operation::GetAssets));
    // Without this step the generic rule would report a 304 as an API error, since it is not a 2xx
    // status.
    UseKeptWhenUnchanged(request, response, kept);
    std::optional<std::vector<AssetRecord>> assets;
    VELTO_TRY_STATUS(ApplyGenericRule(response, [&](json::Value root) {
        return json::ReadList(root, "assets", assets, &DecodeAsset);
    }));
    // Reached only when the answer was decoded and judged a success, so a broken answer cannot
    // replace a good kept list.
    KeepList(response, kept);
    // An answer that left the list unset gives an empty vector, not an error.
    return std::move(assets).value_or(std::vector<AssetRecord>{});
}

Status Client::UpdateAssetRegister(std::string_view token, std::string_view serviceID,
                                   const std::vector<AssetRecord>& assets) const {
    // Starts as an array so that an empty register is sent as [] and not as null.
    ordered_json list = ordered_json::array();
    for (const auto& asset : assets) list.push_back(assetJson(asset));
    ordered_json body = ordered_json::object();
    body["assets"] = std::move(list);
    auto encoded = EncodeBody(body);
    if (!encoded) return Fail(Error::Wrap("failed to marshal request body", encoded.error()));
    Request request{.method = "POST",
                    .url = fmt::format("{}/services/{}/assets", m_baseURL, serviceID),
                    .token = token,
                    .contentType = "application/json",
                    .body = std::move(*encoded)};
    VELTO_TRY(response, Call(request, SendWording::MakeRequest, m_limits, m_retry,
                             Operation::UpdateAssetRegister));
    return ApplyNamedRule(response, "update asset register", NoPayload);
}

Status Client::DeleteServiceAssets(std::string_view token, std::string_view serviceID,
                                   const std::vector<std::string>& paths) const {
    std::string url = fmt::format("{}/services/{}/assets", m_baseURL, serviceID);
    // Only checks that the URL parses; the parsed form is not used. It runs before the query is
    // added, so a bad base URL returns before anything is printed or sent.
    if (auto parsed = ParseURL(url); !parsed)
        return Fail(Error::Wrap("failed to parse URL", parsed.error()));
    // With no paths the URL gets no '?', and the request still goes out, naming no asset.
    if (std::string query = pathsQuery(paths); !query.empty()) url += "?" + query;
    console::PrintInfo(fmt::format("DEBUG: DeleteServiceAssets URL: {}", url));

    // The URL is moved into the request, so the DEBUG line has to be printed before this.
    Request request{.method = "DELETE", .url = std::move(url), .token = token};
    VELTO_TRY(response,
              Call(request, SendWording::SendRequest, m_limits, m_retry, Operation::DeleteAssets));
    return ApplyGenericRule(response, NoPayload);
}

}  // namespace velto::api
