/*
 * Runs three small HTTP servers on loopback ports, each with its own background thread, for tests
 * that need a peer with planned behaviour. ScriptedServer sits on httplib and takes a request
 * through record, serve and answerFor, which pick the reply from a handler or a queue. RawServer
 * sends fixed bytes whatever was asked and may trickle more after them, while KeepAliveServer
 * parses requests by hand so that connections stay open between answers. Constructors bind before
 * they start the thread, so url() is valid once the object exists; destructors end the thread by
 * joining it. Recorded requests sit behind a mutex, since tests read them while server threads add
 * to them.
 */
#include "support/scripted_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>

namespace velto::test {
namespace {

// The length check comes first so that one index is in range for both views. The casts matter
// because std::tolower is undefined for negative char values.
bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// httplib adds the peer's and its own address as pseudo headers.
bool isPseudoHeader(std::string_view name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Lets unique_ptr own the OpenSSL object, so that a throw in selfSigned still frees it.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};

// A throw-away certificate for 127.0.0.1 that no trust store knows.
std::pair<std::unique_ptr<X509, CertFree>, std::unique_ptr<EVP_PKEY, KeyFree>> selfSigned() {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("prime256v1"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    if (!key || !cert) throw std::runtime_error("cannot make test certificate");
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Both times are offsets in seconds from now. Starting an hour back keeps the certificate from
    // counting as not yet valid when clocks differ a little.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    // This pointer belongs to the certificate: adding an entry edits the certificate in place, and
    // the name must not be freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, which together with signing by its own key makes the certificate
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers the fields set above. X509_sign returns the
    // signature's size, or 0 on failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign test certificate");
    return {std::move(cert), std::move(key)};
}

// Leaves the body empty: the two route handlers fill it in, because it reaches them in different
// ways.
RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    auto q = req.target.find('?');
    // "/a?x=1" gives path "/a" and query "x=1". Without a "?", q is npos and substr returns the
    // whole target.
    r.path = req.target.substr(0, q);
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers)
        if (!isPseudoHeader(name)) r.headers.emplace_back(name, value);
    return r;
}

}  // namespace

// The first match wins. A missing header and an empty one both give an empty string; hasHeader
// tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equalFold(n, name)) return v;
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (equalFold(n, name)) return true;
    return false;
}

ScriptedServer::ScriptedServer() : ScriptedServer(Options{}) {}

ScriptedServer::ScriptedServer(Options options) : m_options(options) {
    if (options.tls) {
        auto [cert, key] = selfSigned();
        m_server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Enough threads that the client's own limits are what the tests observe,
    // and one request per connection so that stopping never waits on an idle
    // keep-alive connection.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    m_server->set_keep_alive_max_count(1);

    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
        RecordedRequest r = record(req);
        reader([&](const char* data, std::size_t n) {
            // With a limit of 10, 8 bytes kept and 5 arriving, 2 are appended while bodySize grows
            // by 5. The inner min keeps the unsigned subtraction from wrapping.
            std::size_t keep =
                std::min(n, m_options.bodyLimit - std::min(m_options.bodyLimit, r.body.size()));
            r.body.append(data, keep);
            r.bodySize += n;
            // True asks for the next piece, so the body is read to its end even when no more of it
            // is kept.
            return true;
        });
        serve(std::move(r), &res);
    };
    auto noBody = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r = record(req);
        r.body = req.body;
        r.bodySize = req.body.size();
        serve(std::move(r), &res);
    };
    // httplib sends HEAD requests to the Get handlers too.
    m_server->Get(".*", noBody);
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Delete(".*", withBody);

    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind test server");
    // The wait matters for a server destroyed right away: httplib's stop() has no effect until the
    // server is running, and the join would then hang.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedServer::~ScriptedServer() {
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string ScriptedServer::url() const {
    return (m_options.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

void ScriptedServer::respond(ScriptedResponse response) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(response));
}

void ScriptedServer::respond(int status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    respond(std::move(r));
}

// While a handler is set it takes precedence over queued responses; setting an empty function
// brings the queue back.
void ScriptedServer::handle(std::function<ScriptedResponse(const RecordedRequest&)> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordedRequest ScriptedServer::lastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? RecordedRequest{} : m_requests.back();
}

ScriptedResponse ScriptedServer::answerFor(const RecordedRequest& request) {
    // The handler is copied under the lock but called without it, so that slow handlers can
    // overlap and a handler may itself call respond() or requests() without deadlock.
    std::function<ScriptedResponse(const RecordedRequest&)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (!m_handler) {
            if (!m_queue.empty()) {
                // The last response sticks: with A and B queued, the answers are A, B, B and so
                // on. If nothing was ever queued, m_last is returned as it was constructed.
                m_last = std::move(m_queue.front());
                m_queue.pop_front();
            }
            return m_last;
        }
        handler = m_handler;
    }
    return handler(request);
}

// The pointer must refer to an httplib::Response, as the cast below is unchecked. Calls run in
// parallel on the pool's threads, so the counters are atomic.
void ScriptedServer::serve(RecordedRequest request, void* out) {
    int now = ++m_inFlight;
    int seen = m_maxInFlight.load();
    // Raises the maximum to now unless another thread has already stored as much. A failed
    // exchange reloads seen, so the condition is tested against the newest value.
    while (now > seen && !m_maxInFlight.compare_exchange_weak(seen, now)) {
    }
    ScriptedResponse answer = answerFor(request);
    // The delay counts as time in flight, so delayed answers make overlapping requests show up in
    // m_maxInFlight.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    auto& res = *static_cast<httplib::Response*>(out);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);
    res.set_content(answer.body, answer.contentType.c_str());
    --m_inFlight;
}

RawServer::RawServer(std::string answer, Trickle trickle)
    : m_answer(std::move(answer)), m_trickle(std::move(trickle)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one; getsockname then writes the chosen port
    // back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot bind raw test server");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    // run() tests the flag between polls. The listening socket is closed only after the join, so
    // the thread never polls a closed descriptor.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
}

std::string RawServer::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Serves one connection at a time; others wait in the listen backlog until it is closed.
void RawServer::run() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 20 ms timeout lets the loop look at m_stop again when no client connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Read until the end of the request head, then answer and close.
        std::string head;
        char buf[4096];
        // The whole head is searched each time because the blank line may be split across two
        // reads. If the peer closes early, the wait ends and the answer is still attempted.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            head.append(buf, static_cast<std::size_t>(n));
        }
        bool open = sendAll(fd, m_answer);
        // The limit is tested before each chunk: a limit of 10 and chunks of 4 send three chunks,
        // 12 bytes. An empty chunk must skip the loop, since sent would never grow.
        for (std::size_t sent = 0; open && !m_trickle.chunk.empty() && sent < m_trickle.limit;
             sent += m_trickle.chunk.size()) {
            if (m_trickle.interval.count() > 0) std::this_thread::sleep_for(m_trickle.interval);
            open = !m_stop && sendAll(fd, m_trickle.chunk);
        }
        ::close(fd);
    }
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would kill the test process.
bool RawServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct KeepAliveServer::Connection {
    // Closed by run(), not by a destructor, so the vector may move or copy entries freely.
    int fd = -1;
    std::string buffer;  // bytes read and not yet answered
};

KeepAliveServer::KeepAliveServer(std::vector<std::optional<ScriptedResponse>> answers)
    : m_answers(std::move(answers)) {
    // serve() indexes from size() - 1, so the list must not be empty.
    if (m_answers.empty()) m_answers.emplace_back(ScriptedResponse{});
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot bind keep-alive test server");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

KeepAliveServer::~KeepAliveServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
}

std::string KeepAliveServer::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> KeepAliveServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// One thread watches the listening socket and every open connection, so that
// a client may hold an idle connection while it opens another.
void KeepAliveServer::run() {
    std::vector<Connection> open;
    while (!m_stop) {
        // Rebuilt each round: entry 0 is the listening socket and entry i + 1 belongs to open[i].
        std::vector<pollfd> watched{{m_listen, POLLIN, 0}};
        for (const Connection& c : open) watched.push_back({c.fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
        // Going backwards keeps the pairing with watched intact when an entry is erased, as only
        // connections already handled shift down.
        for (std::size_t i = open.size(); i-- > 0;) {
            if (watched[i + 1].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(open[i].fd, buf, sizeof buf);
            if (n > 0) open[i].buffer.append(buf, static_cast<std::size_t>(n));
            if (n <= 0 || !serve(open[i])) {
                ::close(open[i].fd);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // Accepting comes after the loop because a new connection has no entry in watched yet.
        if (watched[0].revents != 0) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                open.push_back({fd, {}});
                ++m_connections;
            }
        }
    }
    for (const Connection& c : open) ::close(c.fd);
}

// Answers each complete request in the buffer, so pipelined ones are handled too. True means that
// more bytes are needed; false tells run() to close the connection.
bool KeepAliveServer::serve(Connection& connection) {
    for (;;) {
        std::string& in = connection.buffer;
        std::size_t headEnd = in.find("\r\n\r\n");
        if (headEnd == std::string::npos) return true;
        std::string_view head(in.data(), headEnd);
        std::size_t length = 0;
        for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
             at = head.find("\r\n", at + 2)) {
            // The last header has no line break after it within head; the count is then huge and
            // substr clamps it to the end.
            std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
            constexpr std::string_view kLength = "content-length:";
            if (line.size() > kLength.size() && equalFold(line.substr(0, kLength.size()), kLength))
                length = std::stoul(std::string(line.substr(kLength.size())));
        }
        // The 4 is the blank line's "\r\n\r\n": a 60-byte head with a length of 5 needs 69 bytes.
        if (in.size() < headEnd + 4 + length) return true;

        std::string_view requestLine = head.substr(0, head.find("\r\n"));
        // "GET /a?x=1 HTTP/1.1" is cut to "/a?x=1 HTTP/1.1", then to "/a", and recorded as "GET
        // /a".
        std::string_view target = requestLine.substr(requestLine.find(' ') + 1);
        target = target.substr(0, target.find_first_of(" ?"));
        std::optional<ScriptedResponse> answer;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(
                fmt::format("{} {}", requestLine.substr(0, requestLine.find(' ')), target));
            // Requests are counted across all connections. With two answers, requests 1, 2 and 3
            // take indexes 0, 1 and 1, so the last answer repeats.
            answer = m_answers[std::min(m_requests.size(), m_answers.size()) - 1];
        }
        // Must follow the recording above, because head, requestLine and target are views into
        // this buffer.
        in.erase(0, headEnd + 4 + length);
        // An empty optional drops the connection after the request was recorded, without an
        // answer.
        if (!answer) return false;
        if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
        std::string out = fmt::format("HTTP/1.1 {} Scripted\r\nContent-Type: {}\r\n",
                                      answer->status, answer->contentType);
        for (const auto& [name, value] : answer->headers)
            out += fmt::format("{}: {}\r\n", name, value);
        // The connection stays open, so only this length tells the client where the body ends.
        out += fmt::format("Content-Length: {}\r\n\r\n{}", answer->body.size(), answer->body);
        for (std::string_view rest = out; !rest.empty();) {
            ssize_t n = ::send(connection.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }
}

}  // namespace velto::test
