/*
 * Answers a test's requests from JSON lists held in memory, so that a later read shows what an
 * earlier write stored. The handler set in the constructor passes each request to `answer`, which
 * reduces it to a "METHOD path" key and runs the observer, then a registered change of the pages,
 * then a scripted fault; without a fault, `answerLocked` replies from the stored state. One mutex
 * guards that state and the hooks, because requests arrive on the server's threads while the test
 * reads from its own. The call history comes from the server's own record instead.
 */
#include "fake_platform.hpp"

#include <fmt/format.h>

namespace velto::test {
namespace {

using nlohmann::json;

// Decode one query value as the client escapes it.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            // Two hex digits make one byte: `%2F` gives 47, a slash. A percent sign with fewer
            // than two characters after it is copied as it stands.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string queryValue(const std::string& query, const std::string& key) {
    // The last part ends at `query.size()`, so the next start lies one past it and ends the loop.
    // The `=` in the comparison keeps `path` from matching `paths=`.
    for (std::size_t start = 0; start <= query.size();) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view part(query.data() + start, end - start);
        if (part.starts_with(key + "=")) return unescape(part.substr(key.size() + 1));
        start = end + 1;
    }
    return {};
}

ScriptedResponse ok(json payload = json::object()) {
    payload["success"] = true;
    return Reply(200, payload.dump());
}

// Remove every record whose `key` equals `value`.
void removeWhere(json& list, const char* key, const std::string& value) {
    json kept = json::array();
    // The order of the kept records stays. A record without `key` compares as null, so it is kept
    // too.
    for (auto& item : list)
        if (item[key] != value) kept.push_back(std::move(item));
    list = std::move(kept);
}

// "METHOD path", the path below the service's own when it is one of them.
std::string callOf(const RecordedRequest& r) {
    // `/api/services/svc/pages` becomes `/pages`; a path outside the service stays whole. The
    // query is no part of the key.
    const std::string prefix = fmt::format("/api/services/{}", FakePlatform::kService);
    std::string path = r.path.starts_with(prefix) ? r.path.substr(prefix.size()) : r.path;
    return r.method + " " + path;
}

}  // namespace

FakePlatform::FakePlatform() {
    m_server.handle([this](const RecordedRequest& r) { return answer(r); });
}

void FakePlatform::watch(std::function<void(const RecordedRequest&)> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void FakePlatform::onCall(const std::string& call,
                          std::function<void(nlohmann::json& pages)> change) {
    std::lock_guard lock(m_mutex);
    // A change stays in force for each later arrival of the call until another replaces it;
    // passing a function that does nothing switches it off.
    m_changes[call] = std::move(change);
}

void FakePlatform::fault(const std::string& method, const std::string& path,
                         ScriptedResponse answer) {
    std::lock_guard lock(m_mutex);
    // The key must equal what `callOf` builds: a service path written out with its prefix would
    // never match.
    m_faults[method + " " + path] = std::move(answer);
}

json FakePlatform::pages() const {
    std::lock_guard lock(m_mutex);
    return m_pages;
}

json FakePlatform::assets() const {
    std::lock_guard lock(m_mutex);
    return m_assets;
}

std::vector<std::string> FakePlatform::calls() const {
    std::vector<std::string> out;
    for (const auto& r : m_server.requests()) out.push_back(callOf(r));
    return out;
}

int FakePlatform::count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls()) n += c == call;
    return n;
}

ScriptedResponse FakePlatform::answer(const RecordedRequest& request) {
    std::string call = callOf(request);
    // The hooks run with the mutex held, so an observer or change that calls `pages()`, `watch()`
    // or another locking method here would deadlock.
    std::lock_guard lock(m_mutex);
    if (m_observer) m_observer(request);
    if (auto change = m_changes.find(call); change != m_changes.end()) change->second(m_pages);
    // A fault returns before the stored state is touched: a failed `POST /pages` leaves the old
    // list. A registered change has already been applied by then.
    if (auto fault = m_faults.find(call); fault != m_faults.end()) return fault->second;
    return answerLocked(call, request);
}

ScriptedResponse FakePlatform::answerLocked(const std::string& call,
                                            const RecordedRequest& request) {
    if (call == "POST /locks")
        return Reply(201, json{{"success", true},
                               {"lock",
                                {{"serviceId", kService},
                                 {"lockedBy", "me"},
                                 {"expiresAt", "2030-01-01T00:00:00Z"}}}}
                              .dump());
    // No lock state is kept, so a second `POST /locks` succeeds as well; a lock held by someone
    // else has to be scripted with `fault`.
    if (call == "DELETE /locks") return ok();
    if (call == "GET /pages") return ok({{"pages", m_pages}});
    if (call == "POST /pages") {
        // The list is replaced, not merged: a page left out of the body is gone from the next
        // read.
        m_pages = json::parse(request.body)["pages"];
        return ok();
    }
    if (call == "GET /assets") return ok({{"assets", m_assets}});
    if (call == "POST /assets") {
        m_assets = json::parse(request.body)["assets"];
        return ok();
    }
    if (call == "DELETE /assets") {
        for (std::size_t at = 0; (at = request.query.find("paths=", at)) != std::string::npos;) {
            std::size_t end = request.query.find('&', at);
            // Six is the length of `paths=`. For `paths=a.png&paths=b.png` the first round takes
            // five characters from 6, `a.png`. In the last round `end` is npos, the count is huge,
            // and `substr` stops at the end of the query.
            removeWhere(m_assets, "path", unescape(request.query.substr(at + 6, end - at - 6)));
            at = end == std::string::npos ? request.query.size() : end;
        }
        return ok();
    }
    if (call == "POST /files") {
        std::string path = queryValue(request.query, "path");
        return ok({{"file",
                    {{"path", path},
                     {"hash", queryValue(request.query, "hash")},
                     {"storageUrl", "https://cdn.test/" + path}}}});
    }
    if (call == "DELETE /files") return ok();
    if (call == "GET /apiSpec")
        return m_apiSpec.is_null() ? Reply(404, R"({"success":false})")
                                   : ok({{"apiSpec", m_apiSpec}});
    if (call == "POST /apiSpec") {
        m_apiSpec = json::parse(request.body);
        return ok({{"apiSpec", m_apiSpec}});
    }
    // The account lookups end here as well, unless a test scripts them with `fault`.
    return Reply(404, R"({"success":false,"error":"no such route"})");
}

}  // namespace velto::test
