#pragma once

// Sending a request again after a transient failure, for runs that ask for
// it (none do by default). Only operations that leave the platform in the
// same state when they arrive twice are sent again; the lock request and the
// creation of a service never are, since a second one could take a lock
// over or make a second service.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/transport.hpp"

namespace velto::api {

// The platform's operations, as the retry rules and warnings know them.
enum class Operation {
    ValidateToken,
    ListServices,
    CreateService,
    UpdateService,
    AcquireLock,
    ReleaseLock,
    GetPages,
    UpdatePages,
    DeleteFile,
    UploadFile,
    GetAssets,
    UpdateAssetRegister,
    DeleteAssets,
    GetApiSpec,
    AssociateApiSpec,
    DeleteApiSpec,
};

// The operation as a warning names it: "get service pages".
std::string_view OperationName(Operation operation);

// Whether sending the operation twice leaves the platform as sending it once.
bool IsIdempotent(Operation operation);

// What a warning about one retry says.
struct RetryNotice {
    std::string operation;  // "upload docs/a.md", "get service pages"
    std::string cause;      // "status 503", or the transport's reason
    std::chrono::milliseconds wait{0};
    int retry = 0;  // 1 for the first retry
    int retries = 0;
};

// How often and how patiently to send an operation again.
struct RetryPolicy {
    // Retries after the first attempt; 0 sends every request once.
    int retries = 0;
    // The back-off: the n-th retry (from 0) waits a random time between zero
    // and the smaller of maxDelay and baseDelay * 2^n ("full jitter", so
    // that many clients refused at once do not come back at once).
    std::chrono::milliseconds baseDelay = std::chrono::milliseconds(500);
    std::chrono::milliseconds maxDelay = std::chrono::seconds(30);
    // A Retry-After asking for longer is waited for only this long.
    std::chrono::milliseconds maxRetryAfter = std::chrono::seconds(60);
    // Told before each wait (may be empty). Called from the thread that
    // sends, which for concurrent uploads is one of several.
    std::function<void(const RetryNotice&)> notify;
};

// The back-off before the retry with this index (from 0), for a `unit`
// drawn uniformly from [0, 1).
std::chrono::milliseconds BackoffDelay(const RetryPolicy& policy, int retryIndex, double unit);

// Whether an answer with this status is worth another try: 429, 502, 503, 504.
bool IsTransientStatus(long status);

// Send the request; while it fails transiently and the policy and the
// operation allow, wait and send it again. `subject` (may be empty) is named
// after the operation in warnings. Return the last exchange. A streamed file
// body is read again from its start for each attempt. An interrupt ends the
// waiting, and no request is sent again after one.
Exchange PerformWithRetries(const Request& request, const Limits& limits, const RetryPolicy& policy,
                            Operation operation, std::string_view subject = {});

}  // namespace velto::api
