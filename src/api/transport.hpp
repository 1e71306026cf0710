#pragma once

// One HTTP exchange with the platform. The rest of the client sees only a
// Request and a Response; libcurl stays inside transport.cpp.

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
};

struct Response {
    long status = 0;
    std::string body;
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
};

using Exchange = std::expected<Response, TransportFailure>;

// Send the request and read the whole answer. Never prints.
Exchange Perform(const Request& request);

// Check that a URL can be parsed the way a request would parse it.
Status ParseURL(const std::string& url);

}  // namespace velto::api
