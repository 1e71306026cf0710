/*
 * Reads a client's socket through one buffer and turns deadlines, a header budget and a stop
 * signal into failed reads. For each request the caller runs awaitRequest, then beginRequest, then
 * headersDone once the headers are parsed, which switches take from charging the header budget to
 * counting down the body. Bytes received beyond what was asked for stay between m_begin and m_end
 * for later reads, even those of the next request. Waiting is done in waitFor, which polls the
 * socket together with the stop signal.
 */
#include "platform/http/connection_stream.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velto::platform {
namespace {

using Clock = ConnectionStream::Clock;
using std::chrono::milliseconds;

// Read the address of one end of a socket with getpeername or getsockname.
void addressOf(int (*get)(int, sockaddr*, socklen_t*), int sock, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // On failure ip and port keep the caller's values, which is how PeerAddress comes to return an
    // empty string.
    if (get(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

int millisecondsUntil(Clock::time_point until) {
    // Rounded up, since 0.4 ms cut to 0 would make poll return at once and end the wait early. A
    // time already past gives 0, a mere check, and the upper bound of 86,400,000 fits an int.
    auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

}  // namespace

bool ConnectionStream::awaitRequest(milliseconds idle) {
    if (m_begin < m_end) return true;  // the client sent its next request early
    // The stop is checked again after the wait because waitFor reports a ready socket even when a
    // stop was raised meanwhile.
    return !m_stop.raised() && waitFor(POLLIN, Clock::now() + idle) && !m_stop.raised();
}

void ConnectionStream::beginRequest(Clock::time_point deadline, std::size_t maxHeaderBytes) {
    m_phase = Phase::Headers;
    m_headerDeadline = deadline;
    m_headerBudget = maxHeaderBytes;
}

void ConnectionStream::headersDone(std::optional<std::uint64_t> bodyLength) {
    m_phase = Phase::Body;
    // A chunked body counts as 0 bytes left, so bodyLeftUnread stays false for it.
    m_bodyLeft = bodyLength.value_or(0);
}

void ConnectionStream::discardUntilClosed(Clock::time_point until, std::size_t maxBytes) {
    ::shutdown(m_sock, SHUT_WR);
    std::size_t dropped = 0;
    while (dropped < maxBytes && waitFor(POLLIN, until)) {
        // Overwrites the buffer without moving m_begin or m_end, so the stream must not be read
        // from afterwards.
        ssize_t n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed, or failed
        dropped += static_cast<std::size_t>(n);
    }
}

Clock::time_point ConnectionStream::readDeadline() const {
    // The header deadline is one fixed instant, so slow reads use it up: with 10 s allowed, a read
    // starting after 8 s may wait 2 s. In the body each read gets the full timeout anew.
    return m_phase == Phase::Headers ? m_headerDeadline : Clock::now() + m_timeouts.read;
}

bool ConnectionStream::waitFor(short events, Clock::time_point until) const {
    for (;;) {
        pollfd fds[2] = {{m_sock, events, 0}, {m_stop.fd(), POLLIN, 0}};
        // The timeout is worked out again on each pass, so interrupting signals do not lengthen
        // the wait.
        int n = ::poll(fds, m_stop.fd() >= 0 ? 2 : 1, millisecondsUntil(until));
        if (n < 0 && errno == EINTR) continue;
        // Readiness includes errors and hang-ups: the read or write says which.
        if (n > 0 && fds[0].revents != 0) return true;
        return false;  // timed out, stopped or failed
    }
}

bool ConnectionStream::is_readable() const {
    return m_begin < m_end || (!m_stop.raised() && waitFor(POLLIN, readDeadline()));
}

bool ConnectionStream::is_writable() const {
    return waitFor(POLLOUT, Clock::now() + m_timeouts.write);
}

std::size_t ConnectionStream::take(char* ptr, std::size_t size) {
    std::size_t n = std::min(size, m_end - m_begin);
    if (m_phase == Phase::Headers) {
        // With 300 bytes buffered, a budget of 100 and 200 asked for, 100 are handed out and the
        // next header read fails. Bytes are charged when handed out, so those buffered during an
        // earlier request count as well.
        n = std::min(n, m_headerBudget);
        m_headerBudget -= n;
    } else {
        // The inner minimum keeps the unsigned count from wrapping below zero, as it would for a
        // chunked body.
        m_bodyLeft -= std::min<std::uint64_t>(n, m_bodyLeft);
    }
    std::memcpy(ptr, m_buffer.data() + m_begin, n);
    m_begin += n;
    return n;
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
    if (size == 0) return 0;
    // Once cut short, reading stays failed, even if bytes arrive later.
    if (m_cutShort) return -1;
    if (m_phase == Phase::Headers && m_headerBudget == 0) {
        m_cutShort = true;
        return -1;
    }
    // Received only when the buffer is used up, as recv fills it from the start.
    if (m_begin == m_end) {
        if (m_stop.raised() || !waitFor(POLLIN, readDeadline())) {
            m_cutShort = true;
            return -1;
        }
        ssize_t n = 0;
        do {
            n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return n;  // 0: the client closed its side
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(take(ptr, size));
}

// Send what fits without blocking: a blocking send to a client that reads
// slowly would wait out the socket's own timeout, deaf to a stop.
ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
    // One deadline covers all retries of this call. The result may be less than size when only
    // part fitted.
    auto until = Clock::now() + m_timeouts.write;
    for (;;) {
        if (!waitFor(POLLOUT, until)) return -1;
        ssize_t n = ::send(m_sock, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    addressOf(::getpeername, m_sock, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    addressOf(::getsockname, m_sock, ip, port);
}

std::string PeerAddress(int sock) {
    std::string ip;
    int port = 0;
    addressOf(::getpeername, sock, ip, port);
    return ip;
}

}  // namespace velto::platform
