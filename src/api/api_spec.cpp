// The service's API specification: read, attach, detach.

#include <fmt/format.h>

#include "api/body.hpp"
#include "api/call.hpp"
#include "api/client.hpp"

namespace velto::api {
namespace {

using nlohmann::ordered_json;

// 404 means the service has no specification: nothing to read or remove.
constexpr long kStatusNotFound = 404;

// Judges the answer by the generic rule and returns the record read on the way. The lambda fills
// spec through its reference while the body is decoded; a non-2xx status or an envelope without
// success returns as an error before spec is looked at.
Result<std::optional<ApiSpec>> specAnswer(const Response& response) {
    std::optional<ApiSpec> spec;
    VELTO_TRY_STATUS(ApplyGenericRule(response, [&](json::Value root) {
        return json::ReadRecord(root, "apiSpec", spec, &DecodeApiSpec);
    }));
    return spec;
}

}  // namespace

Result<std::optional<ApiSpec>> Client::GetServiceApiSpec(std::string_view token,
                                                         std::string_view serviceID) const {
    Request request{.method = "GET",
                    .url = fmt::format("{}/services/{}/apiSpec", m_baseURL, serviceID),
                    .token = token};
    VELTO_TRY(response,
              Call(request, SendWording::SendRequest, m_limits, m_retry, Operation::GetApiSpec));
    // Must come before specAnswer, whose generic rule would report the 404 as an API error instead
    // of "no specification".
    if (response.status == kStatusNotFound) return std::optional<ApiSpec>{};
    return specAnswer(response);
}

// A 404 gets no special treatment here, unlike in the read and delete calls: it goes through the
// generic rule and fails.
Result<std::optional<ApiSpec>> Client::AssociateApiSpec(std::string_view token,
                                                        std::string_view serviceID,
                                                        std::string_view filePath,
                                                        std::string_view storageURL,
                                                        std::string_view hash, std::int64_t size,
                                                        std::string_view format) const {
    ordered_json body = ordered_json::object();
    // ordered_json writes keys in the order they are inserted, so the order of these lines is the
    // order in the request; a new key belongs at its ascending place.
    body["filePath"] = filePath;
    body["format"] = format;
    body["hash"] = hash;
    body["size"] = size;
    body["storageUrl"] = storageURL;
    auto encoded = EncodeBody(body);
    // Encoding comes before the request is built, so a body that cannot be written returns here
    // and nothing is sent.
    if (!encoded) return Fail(Error::Wrap("failed to marshal request body", encoded.error()));
    Request request{.method = "POST",
                    .url = fmt::format("{}/services/{}/apiSpec", m_baseURL, serviceID),
                    .token = token,
                    .contentType = "application/json",
                    .body = std::move(*encoded)};
    VELTO_TRY(response, Call(request, SendWording::SendRequest, m_limits, m_retry,
                             Operation::AssociateApiSpec));
    return specAnswer(response);
}

Status Client::DeleteServiceApiSpec(std::string_view token, std::string_view serviceID) const {
    Request request{.method = "DELETE",
                    .url = fmt::format("{}/services/{}/apiSpec", m_baseURL, serviceID),
                    .token = token};
    VELTO_TRY(response,
              Call(request, SendWording::SendRequest, m_limits, m_retry, Operation::DeleteApiSpec));
    // Makes the call repeatable: a first delete answered with 2xx and a second answered with 404
    // both return success.
    if (response.status == kStatusNotFound) return {};
    return ApplyGenericRule(response, NoPayload);
}

}  // namespace velto::api
