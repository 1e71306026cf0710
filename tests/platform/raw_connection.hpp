#pragma once

// A bare TCP connection to the platform, for what an HTTP client will not
// do: send a request in pieces, from a chosen loopback address, and see
// exactly what comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::test {

class RawConnection {
public:
    // Connect to 127.0.0.1:port from `from` (any address of 127.0.0.0/8).
    explicit RawConnection(int port, const std::string& from = "127.0.0.1")
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            if (m_fd >= 0) ::close(m_fd);
            throw std::runtime_error("cannot connect from " + from);
        }
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Send bytes; false when the server has closed the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Whether the server has answered or closed (there is something to read).
    bool answered() const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // Read until the server closes the connection.
    std::string readToEnd() {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::recv(m_fd, buf, sizeof buf, 0)) > 0;) out.append(buf, n);
        return out;
    }

private:
    int m_fd;
};

// The status code of a raw HTTP answer; 0 when there is none.
inline int StatusOf(std::string_view answer) {
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
    return std::stoi(std::string(answer.substr(9, 3)));
}

}  // namespace velto::test
