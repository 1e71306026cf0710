// Who a token belongs to, and the organization's services.

#include <fmt/format.h>

#include "api/body.hpp"
#include "api/call.hpp"
#include "api/client.hpp"
#include "product/token.hpp"

namespace velto::api {
namespace {

using nlohmann::ordered_json;

constexpr long kStatusUnauthorized = 401;
constexpr long kStatusForbidden = 403;
constexpr long kStatusNotFound = 404;

// Every command's first request is the token check, so a 404 there almost
// always means a base URL that lacks the API's path.
std::string checkApiUrl() {
    return fmt::format(
        "Check VELTO_API_URL: it must end with the API's base path, e.g. /api as in {}",
        kDefaultBaseURL);
}

// The platform's two ways of saying no to a token. Anything else that is not
// a success (an outage, a wrong base URL, rate limiting) says nothing about
// the token and must not send the user off to get a new one.
bool refusesToken(long status) {
    return status == kStatusUnauthorized || status == kStatusForbidden;
}

// "status 503: <the envelope's error>", or the start of a body that is no
// envelope, or the status alone when there is no text.
Error unexpectedAnswer(const Response& response) {
    std::string text;
    if (auto envelope = DecodeBody(response.body, NoPayload))
        text = envelope->Error;
    else
        text = response.body;
    if (text.empty()) return Error(fmt::format("status {}", response.status));
    return Error(fmt::format("status {}: {}", response.status, QuotePlatformText(text)));
}

// The organization details answer carries `success` but no error texts, so
// only the keys it has are read.
Result<ValidateTokenResult> readDetails(const std::string& body) {
    bool success = false;
    std::string organizationID;  // decoded for its type only; the record's id is used
    std::optional<OrganizationInfo> org;
    std::optional<std::map<std::string, bool>> permissions;
    auto decode = [&]() -> Status {
        VELTO_TRY(doc, json::Document::Parse(body));
        json::Value root = doc.root();
        VELTO_TRY_STATUS(json::ExpectObject(root, "response"));
        VELTO_TRY_STATUS(json::ReadField(root, "success", success));
        VELTO_TRY_STATUS(json::ReadField(root, "organizationId", organizationID));
        VELTO_TRY_STATUS(json::ReadRecord(root, "organization", org, &DecodeOrganization));
        return json::ReadField(root, "permissions", permissions);
    };
    if (auto decoded = decode(); !decoded)
        return Fail(Error::Wrap("failed to parse response", decoded.error()));
    if (!success) return ValidateTokenResult{};
    return ValidateTokenResult{true, org.value_or(OrganizationInfo{}), std::move(permissions)};
}

// Decode a service answer and return its service record.
Result<Service> serviceAnswer(const Response& response) {
    std::optional<Service> service;
    VELTO_TRY_STATUS(ApplyGenericRule(response, [&](json::Value root) {
        return json::ReadRecord(root, "service", service, &DecodeService);
    }));
    return service.value_or(Service{});
}

// Creation is never sent twice (a second service could appear); an update
// may be, as the policy allows.
Result<Service> sendService(std::string_view method, std::string url, std::string_view token,
                            const ordered_json& body, const Limits& limits,
                            const RetryPolicy& retry, Operation operation) {
    auto encoded = EncodeBody(body);
    if (!encoded) return Fail(Error::Wrap("failed to create request body", encoded.error()));
    Request request{.method = method,
                    .url = std::move(url),
                    .token = token,
                    .contentType = "application/json",
                    .body = std::move(*encoded),
                    .repeatable = IsIdempotent(operation)};
    VELTO_TRY(response, Call(request, SendWording::SendRequest, limits, retry, operation));
    return serviceAnswer(response);
}

}  // namespace

Result<ValidateTokenResult> Client::ValidateToken(std::string_view token) const {
    if (!product::IsWellFormedToken(token)) return ValidateTokenResult{};
    Request request{
        .method = "GET", .url = fmt::format("{}/organizations/details", m_baseURL), .token = token};
    auto exchange = PerformWithRetries(request, m_limits, m_retry, Operation::ValidateToken);
    if (!exchange) {
        const TransportFailure& failure = exchange.error();
        // A refusal is judged by its status alone; its body need not arrive.
        if (failure.stage == FailureStage::Read && refusesToken(failure.status))
            return ValidateTokenResult{};
        return Fail(DescribeFailure(failure, SendWording::MakeRequest));
    }
    if (refusesToken(exchange->status)) return ValidateTokenResult{};
    if (exchange->status == kStatusNotFound)
        return Fail(Error::User(unexpectedAnswer(*exchange).text(), checkApiUrl()));
    if (!IsSuccessStatus(exchange->status)) return Fail(unexpectedAnswer(*exchange));
    return readDetails(exchange->body);
}

Error WrapValidationError(std::string_view prefix, const Error& cause) {
    Error wrapped = Error::Wrap(prefix, cause);
    if (!cause.isUserError() || cause.suggestion() != checkApiUrl()) return wrapped;
    return Error::User(wrapped.text(), checkApiUrl());
}

Result<std::vector<Service>> Client::ListServices(std::string_view token,
                                                  std::string_view organizationID) const {
    Request request{.method = "GET",
                    .url = fmt::format("{}/organizations/{}/services", m_baseURL, organizationID),
                    .token = token};
    VELTO_TRY(response,
              Call(request, SendWording::SendRequest, m_limits, m_retry, Operation::ListServices));
    std::optional<std::vector<Service>> services;
    VELTO_TRY_STATUS(ApplyGenericRule(response, [&](json::Value root) {
        return json::ReadList(root, "services", services, &DecodeService);
    }));
    return std::move(services).value_or(std::vector<Service>{});
}

Result<Service> Client::CreateService(std::string_view token, std::string_view organizationID,
                                      std::string_view name, std::string_view slug,
                                      std::string_view description, std::string_view repository,
                                      const std::optional<std::vector<ServiceLink>>& links,
                                      const std::optional<std::vector<ServiceMetadata>>& metadata,
                                      const std::optional<nlohmann::json>& config) const {
    // Keys in ascending order, as every request map is written.
    ordered_json body = ordered_json::object();
    body["config"] = config ? ordered_json(*config) : ordered_json(nullptr);
    body["description"] = description;
    body["links"] = links ? ToJson(*links) : ordered_json(nullptr);
    body["metadata"] = metadata ? ToJson(*metadata) : ordered_json(nullptr);
    body["name"] = name;
    body["organizationId"] = organizationID;
    body["repository"] = repository;
    body["slug"] = slug;
    return sendService("POST", fmt::format("{}/services", m_baseURL), token, body, m_limits,
                       m_retry, Operation::CreateService);
}

Result<Service> Client::UpdateService(
    std::string_view token, std::string_view serviceID,
    const std::map<std::string, nlohmann::ordered_json>& updates) const {
    ordered_json body = ordered_json::object();
    for (const auto& [key, value] : updates) body[key] = value;
    return sendService("PUT", fmt::format("{}/services/{}", m_baseURL, serviceID), token, body,
                       m_limits, m_retry, Operation::UpdateService);
}

}  // namespace velto::api
