#pragma once

// One client connection as the server library reads and writes it. The
// library only bounds each single read by a timeout, so a client sending a
// header line every few seconds could hold a worker for ever. Here a request's
// line and headers must arrive in full by a deadline and within a byte budget,
// and a raised stop signal ends every wait.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>

#include "platform/http/stop_signal.hpp"

namespace velto::platform {

class ConnectionStream final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;
    struct Timeouts {
        std::chrono::milliseconds read;   // each read of a body
        std::chrono::milliseconds write;  // each write of an answer
    };

    ConnectionStream(int sock, const StopSignal& stop, Timeouts timeouts)
        : m_sock(sock), m_stop(stop), m_timeouts(timeouts) {}

    // Wait up to `idle` for the next request to begin; false when the client
    // stayed quiet or the server is stopping.
    bool awaitRequest(std::chrono::milliseconds idle);
    // A request begins: its line and headers must arrive by `deadline`, in
    // at most `maxHeaderBytes` bytes.
    void beginRequest(Clock::time_point deadline, std::size_t maxHeaderBytes);
    // The headers are in: from here each read waits at most the read timeout
    // (the handlers bound the body). `bodyLength` is the length the request
    // announced for its body; none when the body comes in chunks.
    void headersDone(std::optional<std::uint64_t> bodyLength);
    // Whether a deadline, the budget or a stop cut reading short; the bytes
    // still on the way make the connection unusable for another request.
    bool cutShort() const { return m_cutShort; }
    // Whether part of the announced body was left unread (a handler refused
    // it): the rest would be taken for the next request.
    bool bodyLeftUnread() const { return m_bodyLeft > 0; }
    // Send nothing more and drop what the client still sends, until it
    // closes, `maxBytes` went by or `until` passes. Closing a socket with
    // bytes unread resets the connection, and the client could lose the
    // answer it was sent.
    void discardUntilClosed(Clock::time_point until, std::size_t maxBytes);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_sock; }

private:
    enum class Phase { Headers, Body };

    // Wait until the socket is ready for `events` or `until` passes. A stop
    // ends the wait unless the socket is ready already.
    bool waitFor(short events, Clock::time_point until) const;
    Clock::time_point readDeadline() const;
    // Hand out up to `size` buffered bytes, within the header budget while
    // the headers are read.
    std::size_t take(char* ptr, std::size_t size);

    int m_sock;
    const StopSignal& m_stop;
    Timeouts m_timeouts;
    Phase m_phase = Phase::Headers;
    Clock::time_point m_headerDeadline = Clock::now();
    std::size_t m_headerBudget = 0;  // bytes the request line and headers may still use
    std::uint64_t m_bodyLeft = 0;    // bytes of the announced body not handed out yet
    bool m_cutShort = false;
    std::array<char, 16 * 1024> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// The numeric address of a socket's peer ("127.0.0.1", "::1"); empty when
// the system cannot tell.
std::string PeerAddress(int sock);

}  // namespace velto::platform
