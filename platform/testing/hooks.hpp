#pragma once

// Hooks for tests, live only with --test-mode: scripted faults that answer
// matching requests in place of the real handlers, and a log of the requests
// received, so a test can see exactly what a client sent.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "errors/errors.hpp"
#include "platform/store/records.hpp"

namespace velto::platform {

struct Fault {
    std::string method;      // empty: any method
    std::string pathPrefix;  // matched against the request path
    int status = 500;        // 0: no answer of its own, only the delay
    std::string body;
    std::string contentType = "application/json";
    int times = 1;  // -1: every time
    int delayMs = 0;
    bool closeConnection = false;
    // Extra answer headers, such as Retry-After, in the order given.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Read a fault from its JSON description; the error text suits a 400 answer.
Result<Fault> ParseFault(const Json& j);

class FaultTable {
public:
    void add(Fault f);
    void clear();
    // Take the first fault matching the request (counting one use of it).
    std::optional<Fault> take(const std::string& method, const std::string& path);
    Json toJson();

private:
    std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;
    Json headers;
    std::uint64_t bodySize = 0;
    std::string bodyHash;
    std::optional<std::string> bodyText;  // JSON bodies of modest size
    int status = 0;

    // About what the entry holds in memory: its texts, headers included.
    std::size_t bytes() const;
};

// The requests received, newest last. Bounded in entries and in bytes, so
// that a test-mode server left running, or flooded with large bodies, keeps
// only the most recent requests.
class RequestLog {
public:
    static constexpr std::size_t kMaxEntries = 10000;
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

    void add(RecordedRequest r);
    void clear();
    Json toJson();

private:
    std::mutex m_mutex;
    std::deque<RecordedRequest> m_entries;
    std::size_t m_bytes = 0;
};

// Answer a request with a fault exactly as scripted, an empty body included;
// with closeConnection the answer promises a body it never sends, and the
// connection is dropped. The caller has waited out the fault's delay.
void AnswerWithFault(const Fault& f, httplib::Response& res);

}  // namespace velto::platform
