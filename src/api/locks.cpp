// The service lock: taken before a command changes a service, given back on
// every way out.

#include <fmt/format.h>

#include "api/body.hpp"
#include "api/call.hpp"
#include "api/client.hpp"
#include "util/hash.hpp"

namespace velto::api {
namespace {

using nlohmann::ordered_json;

constexpr long kStatusLocked = 423;

std::unexpected<LockRefusal> failed(Error error, bool mayBeHeld = false) {
    return std::unexpected(LockRefusal{std::move(error), std::nullopt, mayBeHeld});
}

// Whether a failed exchange may still have won the lock: the request went
// out and its answer was lost, unless the status that did arrive refused it.
bool mayHaveGranted(const TransportFailure& failure) {
    if (!failure.answerLost) return false;
    return failure.stage != FailureStage::Read || IsSuccessStatus(failure.status);
}

// Decode a lock answer: the envelope and its `lock` (empty when missing).
Result<Envelope> decodeLock(const std::string& body, ServiceLock& lock) {
    return DecodeBody(body, [&](json::Value root) -> Status {
        std::optional<ServiceLock> decoded;
        VELTO_TRY_STATUS(json::ReadRecord(root, "lock", decoded, &DecodeLock));
        lock = decoded.value_or(ServiceLock{});
        return {};
    });
}

// Someone else holds the lock: report who and until when, with their lock.
LockResult lockedElsewhere(const std::string& body) {
    ServiceLock lock;
    auto envelope = decodeLock(body, lock);
    if (!envelope)
        return failed(
            Error::Wrap("service is locked, but couldn't parse lock details", envelope.error()));
    Error error(fmt::format("service is locked by {} until {}", QuotePlatformText(lock.LockedBy),
                            lock.ExpiresAt.String()));
    return std::unexpected(LockRefusal{std::move(error), std::move(lock)});
}

LockResult judgeAcquire(const Response& response) {
    if (response.status == kStatusLocked) return lockedElsewhere(response.body);
    if (!IsSuccessStatus(response.status)) {
        auto envelope = DecodeBody(response.body, NoPayload);
        if (!envelope)
            return failed(Error(fmt::format("failed to acquire lock (status: {}): {}",
                                            response.status, QuotePlatformText(response.body))));
        return failed(Error("failed to acquire lock: " + QuotePlatformText(envelope->Error)));
    }
    ServiceLock lock;
    auto envelope = decodeLock(response.body, lock);
    // The platform said yes in a form we cannot read: the lock may be ours.
    if (!envelope)
        return failed(Error::Wrap("failed to parse lock response", envelope.error()), true);
    if (!envelope->Success)
        return failed(Error("failed to acquire lock: " + QuotePlatformText(envelope->Error)));
    return lock;
}

}  // namespace

LockResult Client::AcquireServiceLockWithOptions(std::string_view token, std::string_view serviceID,
                                                 std::string_view operation,
                                                 bool forceAcquire) const {
    ordered_json body = ordered_json::object();
    body["forceAcquire"] = forceAcquire;
    body["operation"] = operation;
    auto encoded = EncodeBody(body);
    if (!encoded) return failed(Error::Wrap("failed to marshal request body", encoded.error()));
    Request request{.method = "POST",
                    .url = fmt::format("{}/services/{}/locks", m_baseURL, serviceID),
                    .token = token,
                    .contentType = "application/json",
                    .body = std::move(*encoded),
                    .repeatable = IsIdempotent(Operation::AcquireLock)};
    // Never sent twice: a second request could take over a lock that the
    // first one already won, or one that someone else took in between.
    auto exchange = Perform(request, m_limits);
    if (!exchange)
        return failed(DescribeFailure(exchange.error(), SendWording::MakeRequest),
                      mayHaveGranted(exchange.error()));
    return judgeAcquire(*exchange);
}

bool HeldByToken(const ServiceLock& lock, std::string_view token) {
    constexpr std::size_t kFingerprintDigits = 8;
    std::string digest = util::ComputeSHA256String(token);
    if (digest.size() < kFingerprintDigits) return false;
    return lock.LockedBy.ends_with(
        fmt::format("(token {})", std::string_view(digest).substr(0, kFingerprintDigits)));
}

Status Client::ReleaseServiceLock(std::string_view token, std::string_view serviceID) const {
    ordered_json body = ordered_json::object();
    body["forceRelease"] = false;
    auto encoded = EncodeBody(body);
    if (!encoded) return Fail(Error::Wrap("failed to marshal request body", encoded.error()));
    Request request{.method = "DELETE",
                    .url = fmt::format("{}/services/{}/locks", m_baseURL, serviceID),
                    .token = token,
                    .contentType = "application/json",
                    .body = std::move(*encoded),
                    .cancellable = false};
    VELTO_TRY(response,
              Call(request, SendWording::MakeRequest, m_limits, m_retry, Operation::ReleaseLock));
    return ApplyNamedRule(response, "release lock", NoPayload);
}

}  // namespace velto::api
