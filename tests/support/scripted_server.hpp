#pragma once

// In-process HTTP servers on 127.0.0.1 (ephemeral port) for testing the API
// client on the wire: each records every request exactly as it arrived and
// answers from a script.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace velto::test {

struct RecordedRequest {
    std::string method;
    std::string path;   // raw, as sent (not decoded)
    std::string query;  // raw query string without the "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::string body;                                          // up to the server's body limit
    std::size_t bodySize = 0;  // the full size, even beyond the limit

    // The first value of a header (name compared without case), or "".
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

struct ScriptedResponse {
    int status = 200;
    std::string body = R"({"success":true})";
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};                        // wait before answering
    std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
};

class ScriptedServer {
public:
    struct Options {
        bool tls = false;  // serve HTTPS with a fresh self-signed certificate
        std::size_t bodyLimit = static_cast<std::size_t>(-1);  // bytes of each body kept
    };

    ScriptedServer();
    explicit ScriptedServer(Options options);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "http://127.0.0.1:<port>" (or https).
    std::string url() const;

    // Queue an answer; requests take queued answers in order, and the last
    // one given keeps answering once the queue is empty.
    void respond(ScriptedResponse response);
    void respond(int status, std::string body);
    // Answer every request by calling `handler` (concurrently, from server threads).
    void handle(std::function<ScriptedResponse(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    // The most requests that were being answered at the same moment.
    int maxInFlight() const { return m_maxInFlight.load(); }

private:
    ScriptedResponse answerFor(const RecordedRequest& request);
    void serve(RecordedRequest request, void* response);

    Options m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::deque<ScriptedResponse> m_queue;
    ScriptedResponse m_last;
    std::function<ScriptedResponse(const RecordedRequest&)> m_handler;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
};

// What a RawServer sends after its answer: `chunk` every `interval`, until
// the client goes away, `limit` bytes have gone in all, or the server stops.
// A giant answer is a big chunk with no interval; a drip is a byte at a time.
struct Trickle {
    std::string chunk;
    std::chrono::milliseconds interval{0};
    std::size_t limit = 0;
};

// A loopback TCP server that answers every connection with fixed bytes (read
// after the request's head has arrived), then the trickle if any, and then
// closes it. An empty answer closes the connection without answering.
class RawServer {
public:
    explicit RawServer(std::string answer, Trickle trickle = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string url() const;

private:
    void run();
    bool sendAll(int fd, std::string_view bytes);

    std::string m_answer;
    Trickle m_trickle;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A loopback HTTP/1.1 server that keeps every connection open for the next
// request, as a platform behind a keep-alive proxy does. The n-th request it
// reads whole (over all connections) takes the n-th answer, and the last one
// keeps answering. A missing answer closes that connection without a word:
// the request arrived and was acted on, and its answer was lost on the way.
class KeepAliveServer {
public:
    explicit KeepAliveServer(std::vector<std::optional<ScriptedResponse>> answers);
    ~KeepAliveServer();
    KeepAliveServer(const KeepAliveServer&) = delete;
    KeepAliveServer& operator=(const KeepAliveServer&) = delete;

    std::string url() const;
    // Each request read whole, as "METHOD /path", in the order they came.
    std::vector<std::string> requests() const;
    // How many connections were opened.
    int connections() const { return m_connections.load(); }

private:
    struct Connection;
    void run();
    // Answer every whole request in the connection's buffer; false once the
    // connection is to be closed.
    bool serve(Connection& connection);

    std::vector<std::optional<ScriptedResponse>> m_answers;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace velto::test
