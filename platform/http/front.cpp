#include "platform/http/front.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "platform/http/connection_stream.hpp"
#include "platform/http/worker_pool.hpp"

namespace velto::platform {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

milliseconds durationOf(time_t sec, time_t usec) {
    return std::chrono::duration_cast<milliseconds>(seconds(sec) + microseconds(usec));
}

// Answer a connection over its address's cap without reading from it.
void refuse(int sock) {
    constexpr std::string_view kBody =
        R"({"success":false,"error":"too many connections from this address"})";
    std::string answer = fmt::format(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        kBody.size(), kBody);
    [[maybe_unused]] auto n =
        ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closing with unread bytes would reset the connection, and the client
    // would lose the answer: take in what it has sent so far.
    ::shutdown(sock, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 16 && ::recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
}

// The body length a request announced; none for a chunked body, whose
// length nobody knows beforehand.
std::optional<std::uint64_t> announcedBodyLength(const httplib::Request& req) {
    if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
        return std::nullopt;
    std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Before a connection whose body was refused unread is closed, let the
// client, which has the answer by now, go on sending for a while.
void dropRefusedBody(ConnectionStream& stream) {
    constexpr milliseconds kTime{2000};
    constexpr std::size_t kBytes = 4 * 1024 * 1024;
    stream.discardUntilClosed(ConnectionStream::Clock::now() + kTime, kBytes);
}

}  // namespace

// A connection's place among those waiting for a request's headers, from
// its construction until end(). A connection that has waited longest when
// the bound is passed is taken off the list and its socket shut down: its
// worker wakes at once, finds the connection closed and comes free.
class HttpFront::HeaderWait {
public:
    HeaderWait(HttpFront& front, int sock) : m_front(front), m_sock(sock) {
        std::lock_guard lock(m_front.m_mutex);
        auto& waiting = m_front.m_waiting;
        m_place = waiting.insert(waiting.end(), this);
        m_listed = true;
        if (waiting.size() <= m_front.m_limits.waitingForHeaders) return;
        HeaderWait* oldest = waiting.front();
        waiting.pop_front();
        oldest->m_listed = false;
        // Its socket stays open until it has ended its wait, under this lock.
        ::shutdown(oldest->m_sock, SHUT_RDWR);
    }
    ~HeaderWait() { end(); }
    HeaderWait(const HeaderWait&) = delete;
    HeaderWait& operator=(const HeaderWait&) = delete;

    void end() {
        std::lock_guard lock(m_front.m_mutex);
        if (!m_listed) return;
        m_front.m_waiting.erase(m_place);
        m_listed = false;
    }

private:
    HttpFront& m_front;
    int m_sock;
    std::list<HeaderWait*>::iterator m_place;
    bool m_listed = false;
};

HttpFront::HttpFront(FrontLimits limits) : m_limits(limits) {
    set_keep_alive_max_count(m_limits.requestsPerConnection);
    // The library makes its task queue as its accept loop begins: the moment
    // the server is ready.
    new_task_queue = [this] {
        setState(State::Serving);
        return new WorkerPool(m_limits.maxWorkers);
    };
}

HttpFront::~HttpFront() {
    stop();
}

int HttpFront::bindTo(const std::string& host, int port) {
    if (port == 0) {
        port = std::max(bind_to_any_port(host), 0);
    } else if (!bind_to_port(host, port)) {
        port = 0;
    }
    // The library listens with a backlog of 5: a burst of clients connecting
    // at once would have their handshakes dropped and retried seconds later.
    if (port != 0) ::listen(svr_sock_, SOMAXCONN);
    return port;
}

bool HttpFront::serve() {
    bool ok = listen_after_bind();
    setState(State::Done);
    return ok;
}

bool HttpFront::waitUntilServing() {
    std::unique_lock lock(m_mutex);
    m_stateChanged.wait(lock, [this] { return m_state != State::Starting; });
    return m_state == State::Serving;
}

void HttpFront::setState(State state) {
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    m_stateChanged.notify_all();
}

// The library's own stop() does nothing until its accept loop has begun, so a
// stop that came early was lost and the server ran on. Closing the listening
// socket here ends the loop, or keeps it from starting at all.
void HttpFront::stop() {
    m_stop.raise();
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock == INVALID_SOCKET) return;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

bool HttpFront::process_and_close_socket(socket_t sock) {
    std::string address = PeerAddress(sock);
    bool ok = false;
    if (admit(address)) {
        ok = serveConnection(sock);
        release(address);
    } else {
        refuse(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

// The library's keep-alive loop, with the header deadline and budget of each
// request and the stop signal added.
bool HttpFront::serveConnection(socket_t sock) {
    ConnectionStream stream(sock, m_stop,
                            {durationOf(read_timeout_sec_, read_timeout_usec_),
                             durationOf(write_timeout_sec_, write_timeout_usec_)});
    auto idle = seconds(keep_alive_timeout_sec_);
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        HeaderWait waiting(*this, sock);
        if (!stream.awaitRequest(idle)) break;
        stream.beginRequest(ConnectionStream::Clock::now() + m_limits.headerTimeout,
                            m_limits.maxHeaderBytes);
        bool closed = false;
        ok = process_request(stream, left == 1 || m_stop.raised(), closed,
                             [&](httplib::Request& req) {
                                 waiting.end();
                                 stream.headersDone(announcedBodyLength(req));
                             });
        if (ok && !stream.cutShort() && stream.bodyLeftUnread()) {
            // The rest of a body refused unread (too large, say) cannot be
            // told from a next request: the connection ends.
            dropRefusedBody(stream);
            break;
        }
        if (!ok || closed || stream.cutShort() || m_stop.raised()) break;
    }
    return ok;
}

bool HttpFront::admit(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto& open = m_openPerAddress[address];
    if (open >= m_limits.connectionsPerAddress) return false;
    ++open;
    return true;
}

void HttpFront::release(const std::string& address) {
    std::lock_guard lock(m_mutex);
    auto it = m_openPerAddress.find(address);
    if (it != m_openPerAddress.end() && --it->second == 0) m_openPerAddress.erase(it);
}

}  // namespace velto::platform
