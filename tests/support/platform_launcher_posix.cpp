/*
 * Starts the platform server as a child process, learns its address from the line it prints, and
 * drives its admin API over HTTP. The constructor and restart() go through start(), which fills in
 * m_pid, the two URLs and m_port; client() and the admin helpers build on those. stop() and
 * crash() reap the child and set m_pid to -1, the mark for "not running" that keeps later calls
 * off a reused pid. Standard error is appended to one log file across restarts, and the destructor
 * prints it after the server has ended.
 */
#include "support/platform_launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <stdexcept>

extern char** environ;

namespace velto::test {
namespace {

constexpr std::string_view kListening = "velto-platform listening on ";

// Read the child's output up to its start line; empty at end of output.
std::string readStartLine(int fd) {
    std::string buffer;
    char c = 0;
    for (;;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        if (c != '\n') {
            buffer.push_back(c);
            continue;
        }
        if (buffer.starts_with(kListening)) return buffer.substr(kListening.size());
        buffer.clear();
    }
}

std::string pathOf(const std::string& url) {
    auto scheme = url.find("://");
    auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

}  // namespace

PlatformLauncher::PlatformLauncher(std::vector<std::string> extraArgs, bool testMode)
    : m_extraArgs(std::move(extraArgs)), m_testMode(testMode) {
    // Port 0 lets the system pick a free port; start() reads the real one from the server's start
    // line.
    start("127.0.0.1:0");
}

PlatformLauncher::~PlatformLauncher() {
    // Stopping first lets the server finish its log before it is read. After stop() or crash()
    // this call does nothing.
    stop();
    if (auto log = serverLog(); !log.empty()) std::cerr << log;
}

void PlatformLauncher::start(const std::string& listen) {
    std::vector<std::string> args = {
        VELTO_PLATFORM_BINARY,
        "--listen",
        listen,
        "--data",
        dataDir().string(),
        "--token",
        std::string(kToken) + "=" + kOrgId + ":" + kOrgName,
        "--token",
        std::string(kOtherToken) + "=" + kOtherOrgId + ":" + kOtherOrgName};
    if (m_testMode) args.push_back("--test-mode");
    // `args` must be complete before the next loop, because argv points into its strings and a
    // later push_back could move them.
    args.insert(args.end(), m_extraArgs.begin(), m_extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // O_APPEND keeps the log of earlier runs when restart() opens the same file again.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile().c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // posix_spawn returns its error code instead of setting errno. The server inherits the test
    // process's environment unchanged.
    int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        m_pid = -1;
        throw std::runtime_error("cannot start " + args[0]);
    }
    std::string url = readStartLine(pipeFds[0]);
    ::close(pipeFds[0]);  // the server prints nothing more on standard output
    // The server ended its output without a start line. stop() has to reap it here, because the
    // destructor doesn't run when the constructor throws.
    if (url.empty()) {
        stop();
        throw std::runtime_error("velto-platform did not start");
    }
    m_apiUrl = url;
    m_baseUrl = url.substr(0, url.size() - pathOf(url).size());
    m_port = std::stoi(m_baseUrl.substr(m_baseUrl.rfind(':') + 1));
}

int PlatformLauncher::stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // A server that dies from the SIGTERM instead of handling it gives -1, the same as one that
    // wasn't running.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PlatformLauncher::crash() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

std::string PlatformLauncher::serverLog() const {
    return ReadFile(logFile());
}

// Also works after crash(): stop() then returns at once, and m_port still holds the old port.
void PlatformLauncher::restart() {
    stop();
    start("127.0.0.1:" + std::to_string(m_port));
}

httplib::Client PlatformLauncher::client() const {
    httplib::Client cli(m_baseUrl);
    cli.set_url_encode(false);  // send paths exactly as written
    // A full request log takes the server seconds to write out under the
    // sanitizers; a slow answer is not a failure here.
    cli.set_read_timeout(std::chrono::seconds(60));
    return cli;
}

// Any method other than GET and POST is sent as DELETE, and `body` is used for POST only; without
// one, an empty JSON object is sent.
nlohmann::json PlatformLauncher::admin(const std::string& method, const std::string& path,
                                       const nlohmann::json* body) {
    auto cli = client();
    httplib::Result res = method == "GET" ? cli.Get(path)
                          : method == "POST"
                              ? cli.Post(path, body ? body->dump() : "{}", "application/json")
                              : cli.Delete(path);
    if (!res) throw std::runtime_error("admin request failed: " + method + " " + path);
    // Parsing without exceptions marks bad JSON as discarded, so the error below can show the
    // status and the raw body.
    auto json = nlohmann::json::parse(res->body, nullptr, false);
    if (res->status != 200 || json.is_discarded())
        throw std::runtime_error("admin " + method + " " + path + ": " +
                                 std::to_string(res->status) + " " + res->body);
    return json;
}

void PlatformLauncher::addFault(const nlohmann::json& fault) {
    admin("POST", "/_admin/faults", &fault);
}

void PlatformLauncher::clearFaults() {
    admin("DELETE", "/_admin/faults");
}

nlohmann::json PlatformLauncher::requests() {
    // An answer object without this key yields JSON null, not an exception; the same goes for
    // "lock" in plantLock.
    return admin("GET", "/_admin/requests")["requests"];
}

void PlatformLauncher::clearRequests() {
    admin("DELETE", "/_admin/requests");
}

nlohmann::json PlatformLauncher::state(const std::string& serviceId) {
    // client() sends paths as written, so the value must be escaped here: "a&b" becomes "a%26b"
    // instead of starting a second parameter.
    return admin("GET", "/_admin/state?service=" + httplib::detail::encode_query_param(serviceId));
}

nlohmann::json PlatformLauncher::stateBySlug(const std::string& slug, const std::string& orgId) {
    return admin("GET", "/_admin/state?slug=" + httplib::detail::encode_query_param(slug) +
                            "&org=" + httplib::detail::encode_query_param(orgId));
}

nlohmann::json PlatformLauncher::plantLock(const std::string& serviceId,
                                           const std::string& lockedBy, long ttlSeconds) {
    nlohmann::json body = {{"serviceId", serviceId},
                           {"lockedBy", lockedBy},
                           {"operation", "cli-publish"},
                           {"ttlSeconds", ttlSeconds}};
    return admin("POST", "/_admin/locks", &body)["lock"];
}

void PlatformLauncher::removeLock(const std::string& serviceId) {
    admin("DELETE", "/_admin/locks?service=" + httplib::detail::encode_query_param(serviceId));
}

}  // namespace velto::test
