#pragma once

// What every operation shares: sending a request with the operation's wording
// of transport failures, and the two rules that judge an answer.

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "api/decode.hpp"
#include "api/platform_text.hpp"
#include "api/retry.hpp"
#include "api/transport.hpp"

namespace velto::api {

// The two wordings of a transport failure; each operation uses one.
enum class SendWording { SendRequest, MakeRequest };

// Send a request within the limits and read the answer; failures worded for
// the operation.
Result<Response> Call(const Request& request, SendWording wording, const Limits& limits);
// The same, sending the request again after transient failures as the
// policy allows for this operation (see PerformWithRetries).
Result<Response> Call(const Request& request, SendWording wording, const Limits& limits,
                      const RetryPolicy& retry, Operation operation, std::string_view subject = {});

// The same with the failure kept apart, for operations that judge a
// half-read answer themselves.
Error DescribeFailure(const TransportFailure& failure, SendWording wording);

inline bool IsSuccessStatus(long status) {
    return status >= 200 && status <= 299;
}

// A payload reader that reads nothing (a bare envelope).
inline Status NoPayload(json::Value) {
    return {};
}

// Ask for a list only when it differs from the kept one: the request carries
// the kept validator. Nothing is asked for without a kept list.
void AskUnlessChanged(Request& request, const KeptList* kept);
// Take a 304 to a request that carried the kept validator as the kept list
// sent again (a 200 with its body); any other answer stays as it came.
void UseKeptWhenUnchanged(const Request& request, Response& response, const KeptList* kept);
// Keep the list of a decoded 200 answer with its validator, or forget the
// kept one when the answer names none.
void KeepList(const Response& response, KeptList* kept);

// Judge a decoded envelope: success, or "API error: <error>", or "API
// returned an error" when the platform gave no text. Platform texts in these
// errors are quoted with QuotePlatformText.
Status JudgeEnvelope(const Envelope& envelope);

// The generic rule: a non-2xx status reports the whole body; a 2xx body is
// decoded (with `payload` reading the operation's own key) and judged.
template <class F>
Status ApplyGenericRule(const Response& response, F payload) {
    if (!IsSuccessStatus(response.status))
        return Fail("API error: " + QuotePlatformText(response.body));
    auto envelope = DecodeBody(response.body, payload);
    if (!envelope) return Fail(Error::Wrap("failed to parse response", envelope.error()));
    return JudgeEnvelope(*envelope);
}

// The named rule with an action phrase such as "update service pages": a
// non-2xx status reports the envelope's error, or the status and whole body
// when the body is no envelope; a 2xx answer fails unless `success` is true.
template <class F>
Status ApplyNamedRule(const Response& response, std::string_view phrase, F payload) {
    if (!IsSuccessStatus(response.status)) {
        auto envelope = DecodeBody(response.body, NoPayload);
        if (!envelope)
            return Fail(fmt::format("failed to {} (status: {}): {}", phrase, response.status,
                                    QuotePlatformText(response.body)));
        return Fail(fmt::format("failed to {}: {}", phrase, QuotePlatformText(envelope->Error)));
    }
    auto envelope = DecodeBody(response.body, payload);
    if (!envelope) return Fail(Error::Wrap("failed to parse response", envelope.error()));
    if (!envelope->Success)
        return Fail(fmt::format("failed to {}: {}", phrase, QuotePlatformText(envelope->Error)));
    return {};
}

}  // namespace velto::api
