#pragma once

// One HTTP exchange with the platform. The rest of the client sees only a
// Request and a Response; libcurl stays inside transport.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.hpp"
#include "util/input_file.hpp"

namespace velto::api {

// A request body streamed from an open file: `size` bytes from its start.
struct FileBody {
    util::InputFile* file = nullptr;
    std::int64_t size = 0;
};

// Bounds on one exchange, so that a broken or hostile server can neither fill
// memory nor hold the program forever. The defaults are the product's; tests
// lower them to see each bound act in moments.
struct Limits {
    // The largest answer body read into memory.
    std::size_t maxAnswerBytes = std::size_t{256} << 20;
    // The whole exchange of a request without a file body. An upload may take
    // as long as its file needs, but once the file is sent the answer must
    // come within the same time.
    std::chrono::milliseconds deadline = std::chrono::minutes(5);
    // The stall guard: give up when less than `stallMinRate` bytes per second
    // move, on average, for a whole `stallWindow`. A server dripping a byte at
    // a time is below any useful rate, so it cannot keep an exchange alive.
    long stallMinRate = 1024;
    std::chrono::seconds stallWindow = std::chrono::seconds(120);
    // How long a request that still goes out after an interrupt (the lock
    // release) may take, counted from the interrupt.
    std::chrono::milliseconds afterInterrupt = std::chrono::seconds(10);
};

struct Request {
    std::string_view method{};  // "GET", "POST", "PUT" or "DELETE"
    std::string url{};
    std::string_view token{};
    // Set on requests with a body, which is either `body` or `file`.
    std::string_view contentType{};
    std::optional<std::string> body{};
    const FileBody* file = nullptr;
    // Whether an interrupt aborts the exchange. Clean-up requests (releasing
    // the service lock) must still go out after an interrupt.
    bool cancellable = true;
    // Whether the platform may receive the request twice without harm. One
    // that may not (taking the lock, creating a service) goes out exactly
    // once per Perform: the HTTP library may not send it again by itself
    // when a kept-alive connection turns out to have closed under it, since
    // by then the platform may have acted on the first copy.
    bool repeatable = true;
    // The validator of a list held from an earlier answer (If-None-Match);
    // empty for none.
    std::string_view ifNoneMatch{};
};

struct Response {
    long status = 0;
    std::string body;
    // The answer's Retry-After header as sent, empty when it has none.
    std::string retryAfter{};
    // The answer's ETag header as sent, empty when it has none.
    std::string etag{};
};

// A list the platform sent earlier, as sent, with the validator (ETag) it came
// with. A list request carries the validator, and when the platform answers
// that the list has not changed, the kept body is decoded as if it had been
// sent again: what the run sees is exactly what the platform would send.
struct KeptList {
    std::string etag;  // empty: nothing kept
    std::string body;
    // Set when an answer left other text here than there was: what keeps
    // the list has something new to write.
    bool changed = false;

    friend bool operator==(const KeptList& a, const KeptList& b) {
        return a.etag == b.etag && a.body == b.body;
    }
};

// Where an exchange failed, which decides the text the operation wraps it in.
enum class FailureStage {
    Create,  // the request could not be built (malformed URL, bad handle)
    Send,    // no answer: connection, TLS, stall, interrupt
    Read,    // the answer began but its body could not be read whole
    Source,  // reading the streamed file body failed
};

struct TransportFailure {
    FailureStage stage;
    long status = 0;  // the answer's status when stage is Read
    Error cause;
    // Whether another attempt might succeed: the connection could not be
    // made or broke off, or the exchange stalled. Not for our own refusals
    // (an answer too large, a redirect elsewhere), an interrupt, or a file
    // that could not be read.
    bool transient = false;
    // Whether the request went out and no whole answer came back, so the
    // platform may have acted on it without our knowing. Not when the
    // connection could not be made, nor when the answer was a redirect we
    // refused.
    bool answerLost = false;
};

using Exchange = std::expected<Response, TransportFailure>;

// Send the request and read the whole answer within the limits. Redirects are
// followed only to the same host (see RedirectAllowed). Never prints.
Exchange Perform(const Request& request, const Limits& limits);

// Whether a redirect from `from` to `to` (both absolute) may be followed: the
// same host, and the same scheme and port or an upgrade from http to https.
// Anywhere else would receive the token, or answer for a platform it is not.
bool RedirectAllowed(const std::string& from, const std::string& to);

// The wait a Retry-After value asks for, counted from `now`: whole seconds
// ("120"), or an HTTP date ("Wed, 21 Oct 2026 07:28:00 GMT"; one in the
// past asks for none). Nothing for any other text.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now);

// Check that a URL can be parsed the way a request would parse it.
Status ParseURL(const std::string& url);

}  // namespace velto::api
