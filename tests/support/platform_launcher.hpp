#pragma once

// Runs the real velto-platform binary for a test: a free loopback port, a
// temporary data folder, test mode, and two known tokens of two
// organizations. The admin helpers drive the server's /_admin/ test API.
// The server's standard error goes to a file (see serverLog()) and is copied
// to the test's standard error when the launcher goes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace velto::test {

class PlatformLauncher {
public:
    static constexpr const char* kToken = "velto_test_token_0123456789abcdef";
    static constexpr const char* kOrgId = "org-1";
    static constexpr const char* kOrgName = "Test Org";
    static constexpr const char* kOtherToken = "velto_other_token_0123456789abcdef";
    static constexpr const char* kOtherOrgId = "org-2";
    static constexpr const char* kOtherOrgName = "Other Org";

    // Start the server; extra flags (e.g. "--lock-ttl", "1s") are appended.
    // Without test mode the admin helpers fail. Throws std::runtime_error
    // when the server does not come up.
    explicit PlatformLauncher(std::vector<std::string> extraArgs = {}, bool testMode = true);
    ~PlatformLauncher();
    PlatformLauncher(const PlatformLauncher&) = delete;
    PlatformLauncher& operator=(const PlatformLauncher&) = delete;

    // The API base URL, to use as VELTO_API_URL: http://127.0.0.1:PORT/api.
    const std::string& apiUrl() const { return m_apiUrl; }
    // The server's root URL: http://127.0.0.1:PORT (storage URLs live below).
    const std::string& baseUrl() const { return m_baseUrl; }
    int port() const { return m_port; }
    // The token of organization org-1 ("Test Org") and of org-2 ("Other Org").
    std::string token() const { return kToken; }
    std::string otherToken() const { return kOtherToken; }
    // The server's data folder (kept across restart()).
    std::filesystem::path dataDir() const { return m_temp.path() / "data"; }

    // Stop with SIGTERM and wait; return the exit status (-1 when killed by
    // a signal, or when not running).
    int stop();
    // Kill with SIGKILL, as a crash would, and reap the process.
    void crash();
    // Stop and start again on the same port with the same data folder.
    void restart();
    // What the server wrote on standard error so far, restarts included.
    std::string serverLog() const;

    // A client for the server's root URL (paths then start with /api/...);
    // it sends paths as written, so escape query values yourself.
    httplib::Client client() const;

    // Admin API. Each throws std::runtime_error when the server refuses.
    void addFault(const nlohmann::json& fault);
    void clearFaults();
    nlohmann::json requests();
    void clearRequests();
    // Everything the platform holds for a service: service, pages,
    // pageConfig, assets, apiSpec, lock, files.
    nlohmann::json state(const std::string& serviceId);
    nlohmann::json stateBySlug(const std::string& slug, const std::string& orgId = kOrgId);
    // Plant a lock on the service held by `lockedBy` (no token's holder).
    nlohmann::json plantLock(const std::string& serviceId, const std::string& lockedBy,
                             long ttlSeconds = 600);
    // Remove the service's lock, whoever holds it.
    void removeLock(const std::string& serviceId);

private:
    std::filesystem::path logFile() const { return m_temp.path() / "server.log"; }
    void start(const std::string& listen);
    nlohmann::json admin(const std::string& method, const std::string& path,
                         const nlohmann::json* body = nullptr);

    TempDir m_temp;
    std::vector<std::string> m_extraArgs;
    bool m_testMode;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_apiUrl;
    std::string m_baseUrl;
};

}  // namespace velto::test
