#pragma once

// A small stand-in for the platform's service endpoints, answered from the
// scripted server inside the test process: it keeps one service's pages,
// assets and API specification, answers the lock calls, and lets a test
// replace any answer by method and path.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_server.hpp"

namespace velto::test {

// An answer with the given status and body, everything else as scripted by default.
inline ScriptedResponse Reply(int status, std::string body) {
    ScriptedResponse answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

class FakePlatform {
public:
    static constexpr const char* kService = "svc";

    FakePlatform();

    ScriptedServer& server() { return m_server; }
    std::string apiUrl() const { return m_server.url() + "/api"; }

    // Call `observer` with every request before it is answered (from the
    // server's threads).
    void watch(std::function<void(const RecordedRequest&)> observer);

    // Change the stored pages when "METHOD <path>" (below the service's
    // own) arrives, before it is answered: someone else's publish landing
    // at that moment.
    void onCall(const std::string& call, std::function<void(nlohmann::json& pages)> change);

    // Answer "METHOD /api/services/svc<path>" (or "METHOD <path>" for a path
    // outside the service) with `answer` from now on.
    void fault(const std::string& method, const std::string& path, ScriptedResponse answer);

    // The stored records, as the platform would list them.
    nlohmann::json pages() const;
    nlohmann::json assets() const;

    // Every request so far as "METHOD <path>", paths below the service's own.
    std::vector<std::string> calls() const;
    int count(const std::string& call) const;

private:
    ScriptedResponse answer(const RecordedRequest& request);
    ScriptedResponse answerLocked(const std::string& call, const RecordedRequest& request);

    mutable std::mutex m_mutex;
    nlohmann::json m_pages = nlohmann::json::array();
    nlohmann::json m_assets = nlohmann::json::array();
    nlohmann::json m_apiSpec;  // null: none
    std::map<std::string, ScriptedResponse> m_faults;
    std::function<void(const RecordedRequest&)> m_observer;
    std::map<std::string, std::function<void(nlohmann::json& pages)>> m_changes;
    // Last, so that it stops (and its threads are joined) before the state
    // its handlers read goes away.
    ScriptedServer m_server;
};

}  // namespace velto::test
