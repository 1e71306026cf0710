// Answers lost after the platform acted: a request that must not arrive twice
// reaches the platform once, whatever the HTTP library would do on its own.

#include <gmock/gmock.h>

#include <functional>

#include "wire_fixture.hpp"

namespace velto::test {
namespace {

using testing::ElementsAreArray;

ScriptedResponse answer(int status, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

std::string lock(const api::Client& client) {
    auto lock = client.AcquireServiceLockWithOptions(kToken, "s", "cli-publish", false);
    return lock ? std::string() : lock.error().error.text();
}

// A first request leaves an idle connection behind. Then the request under
// test is read whole and its connection closes without an answer (nullopt);
// sent again, it would meet what the platform says to a second copy (a lock
// already held, a service already there).
TEST(LostAnswer, ARequestThatMustNotArriveTwiceIsSentOnce) {
    const std::optional<ScriptedResponse> lost;
    const ScriptedResponse locked =
        answer(423, R"j({"success":false,"lock":{"lockedBy":"Acme (token 1a2b3c4d)"}})j");
    struct Case {
        const char* name;
        std::function<std::string(const api::Client&)> call;
        std::vector<std::optional<ScriptedResponse>> answers;
        std::vector<std::string> requests;  // after the first
        std::string error;
    };
    const Case cases[] = {
        {"lock",
         lock,
         {lost, locked},
         {"POST /api/services/s/locks"},
         "failed to make request: Empty reply from server"},
        {"create",
         [](const api::Client& c) {
             return errorText(c.CreateService(kToken, "o", "n", "s", "", "", std::nullopt,
                                              std::nullopt, std::nullopt));
         },
         {lost, answer(409, R"({"success":false,"error":"slug taken"})")},
         {"POST /api/services"},
         "failed to send request: Empty reply from server"},
        // A redirect's request may take the idle connection; its answer lost
        // there, libcurl would send it again.
        {"lock after a redirect",
         lock,
         {answer(307, "", {{"Location", "/api/v2/services/s/locks"}}), lost, locked},
         {"POST /api/services/s/locks", "POST /api/v2/services/s/locks"},
         "failed to make request: the connection closed before an answer came"},
        // A read may go again on a fresh connection: it changes nothing.
        {"read",
         [](const api::Client& c) { return errorText(c.GetServiceAssets(kToken, "s")); },
         {lost, answer(200, R"({"success":true,"assets":[]})")},
         {"GET /api/services/s/assets", "GET /api/services/s/assets"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<ScriptedResponse>> answers{
            answer(200, R"({"success":true,"pages":[]})")};
        answers.insert(answers.end(), c.answers.begin(), c.answers.end());
        KeepAliveServer server(std::move(answers));
        api::Client client(server.url() + "/api");
        ASSERT_TRUE(client.GetServicePages(kToken, "s"));
        EXPECT_EQ(c.call(client), c.error);
        std::vector<std::string> requests{"GET /api/services/s/pages"};
        requests.insert(requests.end(), c.requests.begin(), c.requests.end());
        EXPECT_THAT(server.requests(), ElementsAreArray(requests));
    }
}

// Whether the platform may have granted a lock it did not (readably) grant:
// the request went out and no answer refused it. The texts stay as they are.
TEST(LostAnswer, TheLockMayBeHeldWhenNoAnswerRefusedIt) {
    struct Case {
        std::string answer;  // raw bytes; "" closes without answering
        bool mayBeHeld;
        std::string error;  // a prefix
    };
    const Case cases[] = {
        {"", true, "failed to make request: Empty reply from server"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"succ", true,
         "failed to read response: transfer closed with "},
        {"HTTP/1.1 201 Created\r\nContent-Length: 8\r\n\r\nnot json", true,
         "failed to parse lock response: invalid JSON: "},
        // The status that did arrive refused the lock.
        {"HTTP/1.1 423 Locked\r\nContent-Length: 50\r\n\r\n{\"lock", false,
         "failed to read response: transfer closed with "},
        {"HTTP/1.1 409 Conflict\r\nContent-Length: 14\r\n\r\n{\"error\":\"no\"}", false,
         "failed to acquire lock: no"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n{\"success\":false}", false,
         "failed to acquire lock: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        RawServer server(c.answer);
        auto result = api::Client(server.url() + "/api")
                          .AcquireServiceLockWithOptions(kToken, "s", "cli-publish", false);
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error().error.text(), testing::StartsWith(c.error));
        EXPECT_EQ(result.error().mayBeHeld, c.mayBeHeld);
    }
    // A request that never went out cannot have been granted.
    std::string gone;
    {
        RawServer closed("");
        gone = closed.url();
    }
    auto result =
        api::Client(gone + "/api").AcquireServiceLockWithOptions(kToken, "s", "cli-publish", false);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().mayBeHeld) << result.error().error.text();
}

}  // namespace
}  // namespace velto::test
