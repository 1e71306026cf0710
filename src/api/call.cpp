/*
 * Sends requests and words their transport failures, supports lists kept between requests, and
 * turns a decoded envelope into a Status. For a kept list the caller runs AskUnlessChanged, Call,
 * UseKeptWhenUnchanged, its own decoding and then KeepList, all sharing one KeptList.
 */
#include "api/call.hpp"

namespace velto::api {

// Only a failure while sending depends on the wording; the other stages return a fixed text from
// the switch.
Error DescribeFailure(const TransportFailure& failure, SendWording wording) {
    switch (failure.stage) {
        case FailureStage::Create:
            return Error::Wrap("failed to create request", failure.cause);
        case FailureStage::Read:
            return Error::Wrap("failed to read response", failure.cause);
        case FailureStage::Source:
            return Error::Wrap("failed to read file", failure.cause);
        case FailureStage::Send:
            break;
    }
    return Error::Wrap(
        wording == SendWording::SendRequest ? "failed to send request" : "failed to make request",
        failure.cause);
}

Result<Response> Call(const Request& request, SendWording wording, const Limits& limits) {
    auto exchange = Perform(request, limits);
    if (!exchange) return Fail(DescribeFailure(exchange.error(), wording));
    return std::move(*exchange);
}

Result<Response> Call(const Request& request, SendWording wording, const Limits& limits,
                      const RetryPolicy& retry, Operation operation, std::string_view subject) {
    auto exchange = PerformWithRetries(request, limits, retry, operation, subject);
    if (!exchange) return Fail(DescribeFailure(exchange.error(), wording));
    return std::move(*exchange);
}

void AskUnlessChanged(Request& request, const KeptList* kept) {
    if (kept && !kept->etag.empty()) request.ifNoneMatch = kept->etag;
}

void UseKeptWhenUnchanged(const Request& request, Response& response, const KeptList* kept) {
    // A 304 that this request did not ask for stays a 304, so the caller's rule reports it as a
    // failure.
    if (response.status != 304 || request.ifNoneMatch.empty() || !kept) return;
    response.status = 200;
    response.body = kept->body;
    // With the kept validator and body copied back, KeepList later finds both equal and does not
    // set changed.
    response.etag = kept->etag;
}

void KeepList(const Response& response, KeptList* kept) {
    if (!kept) return;
    const std::string_view etag = response.etag;
    // Without a validator the body is dropped too, since a later request could not ask whether it
    // changed.
    const std::string_view body = etag.empty() ? std::string_view() : response.body;
    if (kept->etag == etag && kept->body == body) return;
    kept->etag = etag;
    kept->body = body;
    // Only ever set here, so it stays true across later calls that change nothing.
    kept->changed = true;
}

Status JudgeEnvelope(const Envelope& envelope) {
    // Success decides alone: an error text beside it is ignored.
    if (envelope.Success) return {};
    if (!envelope.Error.empty()) return Fail("API error: " + QuotePlatformText(envelope.Error));
    return Fail("API returned an error");
}

}  // namespace velto::api
