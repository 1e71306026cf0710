// Sending requests again after transient failures: which operations may
// go twice, that an upload goes whole each time, and how long to wait.
#include <gmock/gmock.h>

#include <mutex>

#include "api/retry.hpp"
#include "support/temp_dir.hpp"
#include "wire_fixture.hpp"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Clients made by retrying() report into this fixture through a callback that captures this, so
// they must not outlive it.
class RetryTest : public WireTest {
protected:
    // A client that retries twice with next to no back-off and keeps the
    // notices it would print.
    api::Client retrying(std::string base = {}) {
        api::RetryPolicy policy;
        // Two retries allow at most three requests for one call.
        policy.retries = 2;
        policy.baseDelay = 1ms;
        policy.maxRetryAfter = 10ms;
        policy.notify = [this](const api::RetryNotice& n) {
            // The lock covers the push alone; the tests read notices without it, after the call
            // has returned.
            std::lock_guard lock(m_mutex);
            notices.push_back(n);
        };
        // An empty base means the fixture's own server; a test passes another to reach a dead
        // port.
        return api::Client(base.empty() ? server.url() + "/api" : base, {}, policy);
    }
    std::vector<api::RetryNotice> notices;
    TempDir dir;

private:
    std::mutex m_mutex;
};

// A transient failure with a readable body, so that the message after giving up can quote "busy".
// The headers are there for Retry-After.
ScriptedResponse unavailable(std::vector<std::pair<std::string, std::string>> headers = {}) {
    return {503, R"({"success":false,"error":"busy"})", "application/json", 0ms,
            std::move(headers)};
}

TEST_F(RetryTest, AnUploadIsSentWholeAgain) {
    const std::string bytes(100000, 'x');
    auto path = dir.write("a.png", bytes);
    // Scripted answers are used in order: the first request gets the 503, the second the 201.
    server.respond(unavailable());
    server.respond(201, R"({"success":true,"file":{"path":"docs/a.png"}})");
    auto record = retrying().UploadServiceFile(kToken, "s", path.string(), "docs/a.png");
    ASSERT_TRUE(record) << record.error().text();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both bodies must hold all 100000 bytes. A second attempt that read on from where the first
    // stopped would send nothing.
    for (const auto& r : requests) EXPECT_EQ(r.body, bytes);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].operation, "upload docs/a.png");
    EXPECT_EQ(notices[0].cause, "status 503");
    // The retry number counts from 1, while retries repeats the policy's limit.
    EXPECT_EQ(notices[0].retry, 1);
    EXPECT_EQ(notices[0].retries, 2);
}

// A second lock request could take over a lock the first one already won; a
// second creation could make a second service. Neither goes twice; a read
// does, and gives up with the last answer.
TEST_F(RetryTest, OnlyOperationsThatMayArriveTwiceAreSentAgain) {
    // Scripted once, this answer serves every request until the last row replaces it.
    server.respond(unavailable());
    api::Client client = retrying();
    struct Case {
        const char* name;
        std::function<std::string()> call;
        // Requests on the wire, the first included: the read that gives up needs 1 + 2 = 3.
        std::size_t requests;
        std::string error;
    };
    const Case cases[] = {
        {"lock",
         [&] {
             auto lock = client.AcquireServiceLockWithOptions(kToken, "s", "cli-publish", false);
             return lock ? std::string() : lock.error().error.text();
         },
         1, "failed to acquire lock: busy"},
        {"create",
         [&] {
             return errorText(client.CreateService(kToken, "o", "n", "s", "", "", std::nullopt,
                                                   std::nullopt, std::nullopt));
         },
         1, "API error: {\"success\":false,\"error\":\"busy\"}"},
        {"pages", [&] { return errorText(client.GetServicePages(kToken, "s")); }, 3,
         "failed to get service pages: busy"},
        {"400",
         [&] {
             // The answer is replaced inside the call, when its row runs; done earlier, it would
             // change the rows above. A 400 is not transient, so one request is all.
             server.respond(400, R"({"success":false,"error":"bad"})");
             return errorText(client.GetServiceAssets(kToken, "s"));
         },
         1, "API error: {\"success\":false,\"error\":\"bad\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = server.requests().size();
        EXPECT_EQ(c.call(), c.error);
        EXPECT_EQ(server.requests().size() - before, c.requests);
    }
}

TEST_F(RetryTest, ConnectionFailuresAreRetried) {
    // A port that nobody listens on any more.
    std::string gone;
    {
        // The URL is copied before the block ends and the server goes away with its port.
        ScriptedServer closed;
        gone = closed.url() + "/api";
    }
    auto pages = retrying(gone).GetServicePages(kToken, "s");
    EXPECT_FALSE(pages);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].operation, "get service pages");
    // Leaving out the first letter accepts both "Connect" and "connect" in the library's message.
    EXPECT_THAT(notices[1].cause, ::testing::HasSubstr("onnect"));
}

TEST_F(RetryTest, RetryAfterIsReadAndCapped) {
    // The server asks for 3600 seconds, and the policy's maxRetryAfter of 10ms wins.
    server.respond(unavailable({{"Retry-After", "3600"}}));
    server.respond(200, R"({"success":true,"pages":[]})");
    ASSERT_TRUE(retrying().GetServicePages(kToken, "s"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wait, 10ms);  // the policy's cap, not an hour
}

TEST(RetryAfter, SecondsOrAnHttpDate) {
    // A fixed clock makes the date rows exact: 03:33:25 is 5 seconds ahead, while 03:00:00 has
    // passed and gives 0, not a negative wait. Unreadable or negative values give nullopt, which
    // keeps them apart from a real "0".
    const auto now = std::chrono::system_clock::from_time_t(1784000000);  // 2026-07-14T03:33:20Z
    const std::pair<const char*, std::optional<std::chrono::milliseconds>> cases[] = {
        {"1", 1000ms},
        {" 120 ", 120000ms},
        {"0", 0ms},
        {"Tue, 14 Jul 2026 03:33:25 GMT", 5000ms},
        {"Tuesday, 14-Jul-26 03:33:30 GMT", 10000ms},
        {"Tue, 14 Jul 2026 03:00:00 GMT", 0ms},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& [value, wait] : cases)
        EXPECT_EQ(api::ParseRetryAfter(value, now), wait) << value;
}

// The ceiling is 500 ms * 2^retry, at most 30 s, and unit picks a point below it. Retry 3 gives
// 4000 * 0.5 = 2000 ms; retry 10 is capped first, so 30000 * 0.5 = 15000 ms. Retry 1000 checks
// that the doubling does not overflow.
TEST(Backoff, FullJitterUnderADoublingCeiling) {
    api::RetryPolicy policy;  // 500 ms doubling, at most 30 s
    struct Case {
        int retry;
        double unit;
        std::chrono::milliseconds wait;
    };
    const Case cases[] = {
        {0, 0.0, 0ms},    {0, 0.5, 250ms},    {1, 0.5, 500ms},
        {3, 0.5, 2000ms}, {10, 0.5, 15000ms}, {1000, 1.0, 30000ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api::BackoffDelay(policy, c.retry, c.unit), c.wait) << c.retry << " " << c.unit;
}

}  // namespace
}  // namespace velto::test
