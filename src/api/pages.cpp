// The service's page list and the deletion of stored files.

#include <fmt/format.h>

#include "api/body.hpp"
#include "api/call.hpp"
#include "api/client.hpp"
#include "api/query.hpp"

namespace velto::api {
namespace {

using nlohmann::ordered_json;

// A page as sent back: updatedAt never, order only when not 0.
ordered_json pageJson(const PageRecord& page) {
    ordered_json j = ordered_json::object();
    // The keys are set in ascending order, which ordered_json keeps when the body is written.
    j["filePath"] = page.FilePath;
    j["hash"] = page.Hash;
    if (page.Order != 0) j["order"] = page.Order;
    j["storageUrl"] = page.StorageURL;
    j["title"] = page.Title;
    return j;
}

}  // namespace

// Fetches the page list, with kept holding what an earlier call stored so that an unchanged list
// can be reused. The request must be prepared before Call, and the answer completed before it is
// judged and decoded.
Result<std::vector<PageRecord>> Client::GetServicePages(std::string_view token,
                                                        std::string_view serviceID,
                                                        KeptList* kept) const {
    Request request{.method = "GET",
                    .url = fmt::format("{}/services/{}/pages", m_baseURL, serviceID),
                    .token = token};
    AskUnlessChanged(request, kept);
    VELTO_TRY(response,
              Call(request, SendWording::MakeRequest, m_limits, m_retry, Operation::GetPages));
    UseKeptWhenUnchanged(request, response, kept);
    std::optional<std::vector<PageRecord>> pages;
    VELTO_TRY_STATUS(ApplyNamedRule(response, "get service pages", [&](json::Value root) {
        return json::ReadList(root, "pages", pages, &DecodePage);
    }));
    // Reached only after the rule accepted the answer and the list decoded, so a refused or
    // unreadable answer does not get this far.
    KeepList(response, kept);
    // An answer without a page list gives an empty vector, the same result as an empty list.
    return std::move(pages).value_or(std::vector<PageRecord>{});
}

// Sends the whole list in place of the stored one, so pages must hold every page that is to
// remain. That is also why a repeat after a lost answer does no harm.
Status Client::UpdateServicePages(std::string_view token, std::string_view serviceID,
                                  const std::vector<PageRecord>& pages,
                                  const std::optional<nlohmann::json>& config) const {
    ordered_json body = ordered_json::object();
    // Without a config the key is left out altogether, whereas CreateService writes null.
    if (config) body["config"] = ordered_json(*config);
    // Made as an array up front, so that no pages is sent as [] and not as null.
    ordered_json list = ordered_json::array();
    for (const auto& page : pages) list.push_back(pageJson(page));
    body["pages"] = std::move(list);
    auto encoded = EncodeBody(body);
    if (!encoded) return Fail(Error::Wrap("failed to marshal request body", encoded.error()));
    Request request{.method = "POST",
                    .url = fmt::format("{}/services/{}/pages", m_baseURL, serviceID),
                    .token = token,
                    .contentType = "application/json",
                    .body = std::move(*encoded)};
    VELTO_TRY(response,
              Call(request, SendWording::MakeRequest, m_limits, m_retry, Operation::UpdatePages));
    return ApplyNamedRule(response, "update service pages", NoPayload);
}

Status Client::DeleteServiceFile(std::string_view token, std::string_view serviceID,
                                 std::string_view filePath) const {
    // The path travels as a query value, so it is escaped: "docs/a b.md" becomes "docs%2Fa+b.md",
    // and an "&" in a name cannot start another parameter.
    Request request{.method = "DELETE",
                    .url = fmt::format("{}/services/{}/files?path={}", m_baseURL, serviceID,
                                       QueryEscape(filePath)),
                    .token = token};
    VELTO_TRY(response, Call(request, SendWording::MakeRequest, m_limits, m_retry,
                             Operation::DeleteFile, filePath));
    return ApplyNamedRule(response, "delete service file", NoPayload);
}

}  // namespace velto::api
