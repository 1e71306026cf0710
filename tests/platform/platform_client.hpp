#pragma once

// A thin HTTP client for the platform tests: one call per request, the answer
// as status plus parsed JSON body.

#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/platform_launcher.hpp"
#include "util/hash.hpp"

namespace velto::test {

struct Answer {
    int status = 0;  // 0: no answer (transport failure)
    nlohmann::json body;
    std::string raw;
    std::string etag;  // the answer's ETag header, if any
};

class PlatformClient {
public:
    PlatformClient(const PlatformLauncher& platform, std::string token)
        : m_cli(platform.baseUrl()), m_token(std::move(token)) {
        // Paths are sent exactly as the tests write them, escapes included.
        m_cli.set_url_encode(false);
    }

    Answer get(const std::string& path) { return answer(m_cli.Get(path, headers())); }
    // A GET that holds the list of validator `etag` (If-None-Match).
    Answer getUnlessMatch(const std::string& path, const std::string& etag) {
        httplib::Headers with = headers();
        with.emplace("If-None-Match", etag);
        return answer(m_cli.Get(path, with));
    }
    Answer post(const std::string& path, const nlohmann::json& body) {
        return postRaw(path, body.dump(), "application/json");
    }
    Answer postRaw(const std::string& path, const std::string& body, const std::string& type) {
        return answer(m_cli.Post(path, headers(), body, type.c_str()));
    }
    Answer put(const std::string& path, const nlohmann::json& body) {
        return answer(m_cli.Put(path, headers(), body.dump(), "application/json"));
    }
    Answer del(const std::string& path) { return answer(m_cli.Delete(path, headers())); }
    Answer del(const std::string& path, const nlohmann::json& body) {
        return answer(m_cli.Delete(path, headers(), body.dump(), "application/json"));
    }
    // Upload bytes under a relative path with their MD5 (or the given hash).
    Answer upload(const std::string& serviceId, const std::string& path, const std::string& bytes,
                  std::string hash = "") {
        if (hash.empty()) hash = util::ComputeMD5String(bytes).value();
        return postRaw(
            "/api/services/" + serviceId + "/files?path=" + escape(path) + "&hash=" + hash, bytes,
            "application/octet-stream");
    }
    // Create a service in the token's organization and return its id.
    std::string createService(const std::string& slug, const std::string& orgId) {
        auto a = post("/api/services", {{"name", "Service " + slug},
                                        {"slug", slug},
                                        {"organizationId", orgId},
                                        {"description", ""},
                                        {"repository", ""},
                                        {"links", nullptr},
                                        {"metadata", nullptr},
                                        {"config", nullptr}});
        return a.body.value("service", nlohmann::json::object()).value("id", "");
    }

    static std::string escape(const std::string& s) {
        return httplib::detail::encode_query_param(s);
    }

private:
    httplib::Headers headers() const {
        if (m_token.empty()) return {};
        return {{"Authorization", "Bearer " + m_token}};
    }
    static Answer answer(const httplib::Result& res) {
        Answer a;
        if (!res) return a;
        a.status = res->status;
        a.raw = res->body;
        a.etag = res->get_header_value("ETag");
        a.body = nlohmann::json::parse(res->body, nullptr, false);
        return a;
    }

    httplib::Client m_cli;
    std::string m_token;
};

}  // namespace velto::test
