// Token validation and the service lock: the operations with their own rules.

#include <gmock/gmock.h>
#include <stdlib.h>
#include <time.h>

#include "wire_fixture.hpp"

namespace velto::test {
namespace {

// A malformed token is an answer, not an error: the result holds a value with valid false and org
// unset. The empty request log at the end shows that the verdict was reached locally.
TEST_F(WireTest, MalformedTokensAreNotValidAndSendNothing) {
    // Each token breaks one rule. The first has the right prefix but only 19 bytes, one short of
    // the 20 accepted below; the others have an upper-case prefix, no underscore, no text at all,
    // and a prefix that isn't at the start.
    for (std::string token : {"velto_0123456789abc", "VELTO_0123456789abcdef",
                              "velto0123456789abcdef", "", "xvelto_0123456789abcdef"}) {
        auto result = client.ValidateToken(token);
        ASSERT_TRUE(result) << token;
        EXPECT_FALSE(result->valid) << token;
        EXPECT_FALSE(result->org) << token;
    }
    EXPECT_TRUE(server.requests().empty());
    (void)client.ValidateToken("velto_0123456789abcd");  // 20 bytes: long enough
    // The one request shows that the client does send once the format passes, so the empty log
    // above isn't an idle client.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Any status in the table but 200 settles the matter without the body: 401 is invalid even though
// its body says success, and a 500 with HTML is no parse error. Only a 200 body has to decode, and
// a wrongly typed error field beside success false is tolerated.
TEST_F(WireTest, ValidateTokenJudgesStatusThenBody) {
    struct {
        int status;
        const char* body;
        bool valid;
        const char* error;  // "" when none; a prefix otherwise
    } cases[] = {
        {401, R"({"success":true,"organization":{"id":"o"}})", false, ""},
        {500, "<html>oops</html>", false, ""},
        {200, R"({"success":false,"error":5})", false, ""},
        {200, "<html>oops</html>", false, "failed to parse response: invalid JSON: "},
        {200, R"({"success":true,"permissions":{"read":"yes"}})", false,
         "failed to parse response: cannot decode"},
        {200,
         R"({"success":true,"organization":{"id":"o1","name":"Acme"},"permissions":{"read":true,"write":false}})",
         true, ""},
    };
    for (const auto& c : cases) {
        server.respond(c.status, c.body);
        auto result = client.ValidateToken(kToken);
        if (*c.error) {
            ASSERT_FALSE(result) << c.body;
            EXPECT_THAT(result.error().text(), testing::StartsWith(c.error));
            continue;
        }
        ASSERT_TRUE(result) << c.body << ": " << result.error().text();
        EXPECT_EQ(result->valid, c.valid) << c.body;
    }
    // Nothing new was scripted, so the server repeats the last case's answer.
    auto result = client.ValidateToken(kToken);
    ASSERT_TRUE(result && result->org && result->permissions);
    EXPECT_EQ(result->org->ID, "o1");
    EXPECT_EQ(result->org->Name, "Acme");
    EXPECT_EQ(*result->permissions,
              (std::map<std::string, bool>{{"read", true}, {"write", false}}));

    // Success alone makes a token valid; absent permissions stay unset and don't become an empty
    // map.
    server.respond(200, R"({"success":true})");
    result = client.ValidateToken(kToken);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->valid);
    EXPECT_FALSE(result->permissions);
}

class LockTest : public WireTest {
protected:
    void SetUp() override {
        // The 1 overwrites a TZ already set. tzset must follow, as libc keeps the zone it has
        // read; the exact expiry texts below rely on UTC.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    // The arguments are fixed, so the scripted answer is the only thing that varies between cases.
    api::LockResult acquire() {
        return client.AcquireServiceLockWithOptions(kToken, "s", "cli-publish", false);
    }
};

TEST_F(LockTest, LockedElsewhereReturnsTheHoldersLockWithTheError) {
    // The two times come in different forms, an object and an RFC 3339 string, and both must
    // decode. The body's own error text doesn't reach the message.
    server.respond(423, R"({"success":false,"error":"ignored","lock":{"serviceId":"s",
        "lockedBy":"ci@example.com","lockedAt":{"seconds":1,"nanoseconds":0},
        "expiresAt":"2024-03-01T12:30:00Z","operation":"cli-publish"}})");
    auto result = acquire();
    ASSERT_TRUE(!result && result.error().holder);
    EXPECT_EQ(result.error().error.text(),
              "service is locked by ci@example.com until 2024-03-01T12:30:00Z");
    EXPECT_EQ(result.error().holder->LockedBy, "ci@example.com");
    EXPECT_EQ(result.error().holder->LockedAt, (api::Timestamp{1, 0}));

    // A 423 without a lock still yields a holder, with zero values: hence the empty name between
    // two spaces and the 1970 expiry. A present holder doesn't mean that its fields are filled.
    server.respond(423, R"({"success":false})");
    result = acquire();
    ASSERT_TRUE(!result && result.error().holder);
    EXPECT_EQ(result.error().error.text(), "service is locked by  until 1970-01-01T00:00:00Z");
    EXPECT_EQ(result.error().holder->ServiceID, "");
}

TEST_F(LockTest, AcquireFailures) {
    struct {
        int status;
        std::string body;
        // A trailing * asks for a prefix match, since the JSON parser's own wording follows; the
        // other texts must match exactly.
        std::string error;
    } cases[] = {
        {423, R"({"lock":{"expiresAt":[1]}})",
         "service is locked, but couldn't parse lock details: unable to parse timestamp from JSON: "
         "[1]"},
        {423, "<html>locked</html>",
         "service is locked, but couldn't parse lock details: invalid JSON: *"},
        {409, R"({"success":false,"error":"conflict"})", "failed to acquire lock: conflict"},
        {409, "<html>conflict</html>",
         "failed to acquire lock (status: 409): <html>conflict</html>"},
        {500, R"({"success":true})", "failed to acquire lock: "},
        {200, "not json", "failed to parse lock response: invalid JSON: *"},
        {200, R"({"success":true,"lock":{"lockedAt":1.5}})",
         "failed to parse lock response: unable to parse timestamp from JSON: 1.5"},
        {200, R"({"success":false})", "failed to acquire lock: "},
        {200, R"({"success":false,"error":"no"})", "failed to acquire lock: no"},
    };
    for (const auto& c : cases) {
        server.respond(c.status, c.body);
        auto result = acquire();
        ASSERT_FALSE(result) << c.body;
        EXPECT_FALSE(result.error().holder) << c.body;
        if (c.error.back() == '*')
            EXPECT_THAT(result.error().error.text(),
                        testing::StartsWith(c.error.substr(0, c.error.size() - 1)));
        else
            EXPECT_EQ(result.error().error.text(), c.error);
    }
}

TEST_F(LockTest, AcquiredLock) {
    // Timestamps may also use underscored keys, and 201 counts as acquired just like 200.
    // 1709296200 seconds is 12:30 UTC on 1 March 2024; the 5 nanoseconds don't show in the text.
    server.respond(201, R"({"success":true,"lock":{"serviceId":"s","lockedBy":"me",
        "expiresAt":{"_seconds":1709296200,"_nanoseconds":5}}})");
    auto result = acquire();
    ASSERT_TRUE(result) << result.error().error.text();
    EXPECT_EQ(result->ExpiresAt.String(), "2024-03-01T12:30:00Z");
}

}  // namespace
}  // namespace velto::test
