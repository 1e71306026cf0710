/*
 * Sends a request and, while the outcome is transient, waits and sends it again.
 * PerformWithRetries runs the loop: factsOf settles whether the operation may be repeated,
 * transientCause whether the outcome calls for it, and waitBefore how long to pause. The pause
 * comes from the answer's Retry-After when that can be read, otherwise from BackoffDelay with a
 * random factor. The only state that outlives a call is each thread's random engine.
 */
#include "api/retry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "util/interrupt.hpp"

namespace velto::api {
namespace {

struct OperationFacts {
    std::string_view name;
    bool idempotent;
};

// Uploads are idempotent because the platform stores a file under its path
// and checks it against its hash: the same request twice stores the same
// bytes. Replacing the page list or the asset register sends the whole list,
// so a second copy changes nothing; deleting what is gone is no change
// either. The lock request and service creation are the exceptions.
OperationFacts factsOf(Operation operation) {
    switch (operation) {
        case Operation::ValidateToken:
            return {"validate token", true};
        case Operation::ListServices:
            return {"list services", true};
        case Operation::CreateService:
            return {"create service", false};
        case Operation::UpdateService:
            return {"update service", true};
        case Operation::AcquireLock:
            return {"acquire lock", false};
        case Operation::ReleaseLock:
            return {"release lock", true};
        case Operation::GetPages:
            return {"get service pages", true};
        case Operation::UpdatePages:
            return {"update service pages", true};
        case Operation::DeleteFile:
            return {"delete service file", true};
        case Operation::UploadFile:
            return {"upload", true};
        case Operation::GetAssets:
            return {"get service assets", true};
        case Operation::UpdateAssetRegister:
            return {"update asset register", true};
        case Operation::DeleteAssets:
            return {"delete service assets", true};
        case Operation::GetApiSpec:
            return {"get API spec", true};
        case Operation::AssociateApiSpec:
            return {"associate API spec", true};
        case Operation::DeleteApiSpec:
            return {"delete API spec", true};
    }
    // Reached only by a value outside the enumerators above; as non-idempotent it is sent just
    // once.
    return {"request", false};
}

// Why the exchange is worth another try, or nothing when it is not.
std::optional<std::string> transientCause(const Exchange& exchange) {
    if (!exchange) {
        if (!exchange.error().transient) return std::nullopt;
        return exchange.error().cause.text();
    }
    if (!IsTransientStatus(exchange->status)) return std::nullopt;
    return fmt::format("status {}", exchange->status);
}

double randomUnit() {
    // One engine per thread, since concurrent uploads draw from several threads and an engine must
    // not be shared without a lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::chrono::milliseconds waitBefore(const Exchange& exchange, const RetryPolicy& policy,
                                     int retryIndex) {
    // The server's own request wins over the back-off and is capped by maxRetryAfter, not
    // maxDelay: with the defaults, 120 seconds becomes 60. A header that does not parse falls
    // through to the back-off.
    if (exchange && !exchange->retryAfter.empty()) {
        if (auto asked = ParseRetryAfter(exchange->retryAfter, std::chrono::system_clock::now()))
            return std::min(*asked, policy.maxRetryAfter);
    }
    return BackoffDelay(policy, retryIndex, randomUnit());
}

}  // namespace

std::string_view OperationName(Operation operation) {
    return factsOf(operation).name;
}

bool IsIdempotent(Operation operation) {
    return factsOf(operation).idempotent;
}

bool IsTransientStatus(long status) {
    return status == 429 || status == 502 || status == 503 || status == 504;
}

std::chrono::milliseconds BackoffDelay(const RetryPolicy& policy, int retryIndex, double unit) {
    // Doubling stops at the ceiling long before it could overflow.
    std::chrono::milliseconds ceiling = policy.baseDelay;
    // With the defaults, index 3 gives 500 * 2^3 = 4000 ms, and a unit of 0.25 then waits 1000 ms.
    // From index 6 on, doubling reaches 32000 and is cut to 30000.
    for (int i = 0; i < retryIndex && ceiling < policy.maxDelay; ++i) ceiling *= 2;
    ceiling = std::min(ceiling, policy.maxDelay);
    unit = std::clamp(unit, 0.0, 1.0);
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(static_cast<double>(ceiling.count()) * unit));
}

Exchange PerformWithRetries(const Request& request, const Limits& limits, const RetryPolicy& policy,
                            Operation operation, std::string_view subject) {
    const bool mayRetry = policy.retries > 0 && request.repeatable && IsIdempotent(operation);
    for (int retry = 0;; ++retry) {
        // The previous attempt may have read part of the file, so sending from there would drop
        // its beginning. If the rewind fails, that failure is returned in place of the last
        // exchange.
        if (retry > 0 && request.file) {
            if (auto rewound = request.file->file->seek(0); !rewound)
                return std::unexpected(
                    TransportFailure{FailureStage::Source, 0, rewound.error(), false});
        }
        Exchange exchange = Perform(request, limits);
        // Checked before any wait or notice, so the final attempt returns at once. With retries at
        // 2, the indexes 0, 1 and 2 make three sends at most.
        if (!mayRetry || retry >= policy.retries || util::InterruptRequested()) return exchange;
        std::optional<std::string> cause = transientCause(exchange);
        if (!cause) return exchange;

        std::chrono::milliseconds wait = waitBefore(exchange, policy, retry);
        if (policy.notify) {
            std::string name(OperationName(operation));
            if (!subject.empty()) name = fmt::format("{} {}", name, subject);
            policy.notify({std::move(name), std::move(*cause), wait, retry + 1, policy.retries});
        }
        // An interrupt during the wait returns the failed exchange already in hand.
        if (!util::SleepUnlessInterrupted(wait)) return exchange;
    }
}

}  // namespace velto::api
