#pragma once

// The HTTP front: the server library parses requests, routes them and writes
// the answers; the connections themselves are handled here, so that clients
// which connect and then dawdle cannot lock others out, and so that a stop
// request ends the server at any moment, even before it has begun to serve.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include <httplib.h>

#include "platform/http/stop_signal.hpp"

namespace velto::platform {

struct FrontLimits {
    // From the first byte of a request to the end of its headers.
    std::chrono::milliseconds headerTimeout{10'000};
    // The request line and all headers together.
    std::size_t maxHeaderBytes = 64 * 1024;
    // Open connections from one client address; more are answered 503.
    std::size_t connectionsPerAddress = 32;
    // Connections waiting for a request's headers (new ones, ones idle
    // between requests, ones whose headers are on the way), over all
    // addresses; one more drops the one that has waited longest.
    std::size_t waitingForHeaders = 128;
    // Worker threads, one per open connection; more connections wait.
    std::size_t maxWorkers = 256;
    // Requests one connection may carry. A client sending a thousand files
    // should not pay a new connection every few of them; the cap still hands
    // a busy connection's worker back now and then.
    std::size_t requestsPerConnection = 1000;
};

class HttpFront final : public httplib::Server {
public:
    explicit HttpFront(FrontLimits limits);
    ~HttpFront() override;
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listen on the address; port 0 picks a free one. Return the port, or 0
    // when the address cannot be used.
    int bindTo(const std::string& host, int port);
    // Serve until stop(); false when the server could not run.
    bool serve();
    // Wait until serve() accepts connections, or has ended; true when serving.
    bool waitUntilServing();
    // Stop serving, whether or not serve() has begun; safe from any thread.
    void stop();
    const StopSignal& stopSignal() const { return m_stop; }

private:
    enum class State { Starting, Serving, Done };
    class HeaderWait;

    bool process_and_close_socket(socket_t sock) override;
    bool serveConnection(socket_t sock);
    bool admit(const std::string& address);
    void release(const std::string& address);
    void setState(State state);

    FrontLimits m_limits;
    StopSignal m_stop;
    std::mutex m_mutex;
    std::condition_variable m_stateChanged;
    State m_state = State::Starting;
    std::unordered_map<std::string, std::size_t> m_openPerAddress;
    // The connections waiting for headers, the one waiting longest first.
    std::list<HeaderWait*> m_waiting;
};

}  // namespace velto::platform
