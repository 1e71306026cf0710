// The test hooks (scripted faults, the request log), persistence across a
// restart, and the server's own command line.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/options.hpp"
#include "platform/store/paths.hpp"
#include "platform/testing/hooks.hpp"
#include "platform_client.hpp"
#include "support/platform_launcher.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Scripts faults into a running server, reads back its request log, restarts it, and calls its
// option and path parsers directly. The fixture starts a fresh server with one service for each
// test, and its page list is the target that most faults are aimed at. A fault is registered first
// and then used up by the matching requests that follow, so the order of requests within a test
// matters. The parser tests at the end need no server.
class HooksTest : public ::testing::Test {
protected:
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("hooks", "org-1");
    std::string pages = "/api/services/" + id + "/pages";
};

TEST_F(HooksTest, AFaultAnswersMatchingRequestsItsNumberOfTimes) {
    platform.addFault({{"method", "POST"},
                       {"pathPrefix", pages},
                       {"status", 503},
                       {"body", "<html>down</html>"},
                       {"contentType", "text/html"},
                       {"times", 2}});
    json body = {{"pages", json::array()}};
    // A request that does not match passes through and does not use up the fault: both POSTs below
    // still get the 503.
    EXPECT_EQ(api.get(pages).status, 200);  // another method
    for (int i = 0; i < 2; ++i) {
        auto a = api.post(pages, body);
        EXPECT_EQ(a.status, 503);
        EXPECT_EQ(a.raw, "<html>down</html>");
    }
    // The fault was good for two requests, so the third POST reaches the real handler.
    EXPECT_EQ(api.post(pages, body).status, 200);

    // A count of -1 lasts until the faults are cleared. Without a method, status or body, the
    // fault matches GET too and answers 500 with the standard error envelope.
    platform.addFault({{"pathPrefix", "/api/"}, {"times", -1}});
    EXPECT_EQ(api.get(pages).raw, R"({"success":false,"error":"injected fault"})");
    EXPECT_EQ(api.get(pages).status, 500);
    platform.clearFaults();
    EXPECT_EQ(api.get(pages).status, 200);
}

TEST_F(HooksTest, ACloseConnectionFaultLeavesTheClientWithoutAnAnswer) {
    platform.addFault({{"pathPrefix", pages}, {"closeConnection", true}});
    // The plain HTTP client is used so that a failed request can be looked at as a result.
    auto cut = platform.client().Get(pages, {{"Authorization", "Bearer " + platform.token()}});
    // Passes for no result at all as well as for an incomplete one; only a full 200 with a body is
    // wrong.
    EXPECT_FALSE(cut && cut->status == 200 && cut->body.size() > 0);
    // No count was given, and one request used the fault up.
    EXPECT_EQ(api.get(pages).status, 200);
}

TEST_F(HooksTest, ADelayOnlyFaultPassesTheRequestOn) {
    // Status 0 means the fault has no answer of its own, so after the delay the real handler
    // replies. Only that reply is checked, not the time taken.
    platform.addFault({{"pathPrefix", pages}, {"status", 0}, {"delayMs", 50}});
    EXPECT_EQ(api.get(pages).status, 200);
}

TEST_F(HooksTest, TheRequestLogShowsWhatClientsSentWithoutTheToken) {
    // The fixture's own request for creating the service would otherwise be counted in the log.
    platform.clearRequests();
    ASSERT_EQ(api.upload(id, "docs/a b.md", "hello").status, 200);
    ASSERT_EQ(api.post(pages, {{"pages", json::array()}}).status, 200);
    auto log = platform.requests();
    ASSERT_EQ(log.size(), 2u);
    const json& upload = log[0];
    EXPECT_EQ(upload["method"], "POST");
    EXPECT_EQ(upload["path"], "/api/services/" + id + "/files");
    // The query is logged as it was sent, still escaped, unlike the path the server decodes from
    // it.
    EXPECT_EQ(upload["query"],
              "path=docs%2Fa%20b.md&hash=" + util::ComputeMD5String("hello").value());
    EXPECT_EQ(upload["bodySize"], 5);
    EXPECT_EQ(upload["bodyHash"], util::ComputeMD5String("hello").value());
    EXPECT_EQ(upload["status"], 200);
    EXPECT_FALSE(upload.contains("bodyText"));  // not JSON
    EXPECT_EQ(upload["headers"]["Content-Type"], "application/octet-stream");
    // Searching the whole log as text finds the token in whatever field it might turn up.
    EXPECT_EQ(log.dump().find(platform.token()), std::string::npos);
    for (const auto& [name, value] : upload["headers"].items()) EXPECT_NE(name, "Authorization");
    EXPECT_EQ(log[1]["bodyText"], R"({"pages":[]})");
    platform.clearRequests();
    // Reading the log and clearing it leave no entries of their own.
    EXPECT_EQ(platform.requests(), json::array());
}

TEST_F(HooksTest, AFaultIsSentExactlyAsScripted) {
    // An explicitly empty body stays empty; the default envelope is used only when no body is
    // given.
    platform.addFault({{"pathPrefix", pages}, {"status", 502}, {"body", ""}});
    auto empty = api.get(pages);
    EXPECT_EQ(empty.status, 502);
    EXPECT_EQ(empty.raw, "");
    // What the server library answers itself still gets the envelope.
    auto unroutable = api.get("/api/a%0Ab");
    EXPECT_EQ(unroutable.status, 404);
    EXPECT_EQ(unroutable.body["success"], false) << unroutable.raw;
}

TEST(RequestLog, IsBoundedInBytes) {
    PlatformLauncher platform;
    auto cli = platform.client();
    constexpr std::size_t kBodySize = 1024 * 1024;  // logged whole
    // Eight more bodies than the log could hold even if it counted nothing but body text, so the
    // oldest have to be dropped.
    const int sent = static_cast<int>(platform::RequestLog::kMaxBytes / kBodySize) + 8;
    for (int i = 0; i < sent; ++i) {
        // The number is padded to four characters, so the bodies come out equally long; the spaces
        // before it are valid JSON.
        std::string body = fmt::format(R"({{"n":{:4},"pad":"{}"}})", i, "");
        // Fills the pad string up to exactly 1 MiB. Two characters from the end is just before the
        // closing quote and brace.
        body.insert(body.size() - 2, kBodySize - body.size(), 'x');
        auto res = cli.Post("/api/services", body, "application/json");  // no token: 401
        ASSERT_TRUE(res && res->status == 401);
    }
    auto log = platform.requests();
    std::size_t logged = 0;
    // Takes a reference to the string, which avoids copying 1 MiB for each entry.
    for (const auto& r : log) logged += r["bodyText"].get_ref<const std::string&>().size();
    EXPECT_LE(logged, platform::RequestLog::kMaxBytes);
    ASSERT_FALSE(log.empty());
    EXPECT_LT(log.size(), static_cast<std::size_t>(sent));
    // The newest request is still in the log, so it is the old ones that make room.
    EXPECT_EQ(json::parse(std::string(log.back()["bodyText"]))["n"], sent - 1);
}

TEST(VerboseLog, RequestPathsCannotForgeLines) {
    PlatformLauncher platform({"--verbose"});
    auto cli = platform.client();
    // Decoded into the log, this path would break the line and add a second one that looks like a
    // real request.
    cli.Get("/api/a%0AGET%20/forged%20200");
    cli.Get("/api/b%1B[2J%0D");
    // The server is stopped first so that its output is complete, because the comparison below
    // covers the whole log.
    platform.stop();
    EXPECT_EQ(platform.serverLog(),
              "GET /api/a%0AGET%20/forged%20200 404\n"
              "GET /api/b%1B%5B2J%0D 404\n");
}

TEST_F(HooksTest, BadFaultsAreRefused) {
    // The launcher throws when the server refuses a fault, and that is how the refusal shows here.
    EXPECT_THROW(platform.addFault({{"status", 500}}), std::runtime_error);  // no pathPrefix
    EXPECT_THROW(platform.addFault({{"pathPrefix", "/"}, {"status", 99}}), std::runtime_error);
    EXPECT_THROW(platform.addFault({{"pathPrefix", "/"}, {"times", 0}}), std::runtime_error);
    // The refused faults with prefix "/" would have matched this request, so none of them was
    // kept.
    EXPECT_EQ(api.get(pages).status, 200);
}

TEST(AdminApi, ExistsOnlyInTestMode) {
    // The second argument turns test mode off. The admin paths then answer 404 like unknown ones,
    // and adding a fault fails.
    PlatformLauncher platform({}, false);
    auto res = platform.client().Get("/_admin/requests");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_THROW(platform.addFault({{"pathPrefix", "/"}}), std::runtime_error);
}

TEST(Persistence, EverythingSurvivesARestart) {
    PlatformLauncher platform;
    std::string id;
    {
        PlatformClient api{platform, platform.token()};
        id = api.createService("kept", "org-1");
        ASSERT_EQ(api.upload(id, "docs/a.md", "# A").status, 200);
        ASSERT_EQ(api.post("/api/services/" + id + "/pages",
                           {{"pages", {{{"filePath", "docs/a.md"}, {"hash", "h"}}}}})
                      .status,
                  200);
        ASSERT_EQ(api.post("/api/services/" + id + "/assets",
                           {{"assets", {{{"path", "img/x.png"}, {"size", 3}}}}})
                      .status,
                  200);
        ASSERT_EQ(api.post("/api/services/" + id + "/apiSpec",
                           {{"filePath", "o.yaml"}, {"hash", "h"}, {"storageUrl", "u"}})
                      .status,
                  200);
        ASSERT_EQ(api.post("/api/services/" + id + "/locks", {{"forceAcquire", false}}).status,
                  200);
    }
    // Taken while the first server still runs, with files, pages, assets, specification and lock
    // all in place, and compared as a whole after the restart.
    json before = platform.state(id);
    EXPECT_EQ(platform.stop(), 0);
    platform.restart();
    PlatformClient api{platform, platform.token()};
    EXPECT_EQ(platform.state(id), before);
    EXPECT_EQ(api.get("/api/organizations/org-1/services").body["services"][0]["slug"], "kept");
    // The lock outlives the restart too: a new client is refused with 423 even though it uses the
    // same token.
    EXPECT_EQ(api.post("/api/services/" + id + "/locks", {{"forceAcquire", false}}).status, 423);
    auto served = platform.client().Get("/storage/" + id + "/docs/a.md");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, "# A");
}

TEST(PlatformOptions, DurationsSizesAndTokenSpecs) {
    using platform::ParseDuration;
    using platform::ParseSize;
    EXPECT_EQ(ParseDuration("30s"), 30);
    EXPECT_EQ(ParseDuration("10m"), 600);
    EXPECT_EQ(ParseDuration("1h"), 3600);
    // A number without a unit is taken as seconds.
    EXPECT_EQ(ParseDuration("45"), 45);
    // Covers empty input, zero, a negative value, a unit without a number, an unknown unit, a
    // fraction and a value that is too large.
    for (const char* bad : {"", "0s", "-1m", "m", "1d", "1.5h", "99999999999h"})
        EXPECT_FALSE(ParseDuration(bad)) << bad;
    // Units are powers of 1024, so 512M is 512 times 1048576 bytes. The forms K and KiB mean the
    // same.
    EXPECT_EQ(ParseSize("512M"), 512ull << 20);
    EXPECT_EQ(ParseSize("1KiB"), 1024u);
    EXPECT_EQ(ParseSize("2G"), 2ull << 30);
    EXPECT_EQ(ParseSize("100"), 100u);
    for (const char* bad : {"", "0", "K", "-5", "1T", "12x"}) EXPECT_FALSE(ParseSize(bad)) << bad;

    // The id ends at the first colon after the equals sign and the rest is the name, so a name may
    // contain colons itself.
    auto spec = platform::ParseTokenSpec("velto_abcdefghijklmnop=org-9:Org: Nine");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->org.id, "org-9");
    EXPECT_EQ(spec->org.name, "Org: Nine");
    // These have a token that is too short, a prefix in capitals, no name, an empty id, and no
    // organization at all.
    for (const char* bad :
         {"velto_short=o:N", "VELTO_abcdefghijklmnop=o:N", "velto_abcdefghijklmnop=o",
          "velto_abcdefghijklmnop=:N", "velto_abcdefghijklmnop"})
        EXPECT_FALSE(platform::ParseTokenSpec(bad)) << bad;
    // Comment lines and blank lines are skipped, and the carriage return and outer spaces are
    // trimmed from the entries.
    auto file = platform::ParseTokenFile(
        "# tokens\n\nvelto_abcdefghijklmnop=o1:One\r\n  velto_qrstuvwxyz012345=o2:Two  \n");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 2u);
    EXPECT_EQ((*file)[1].org.name, "Two");
    auto broken = platform::ParseTokenFile("velto_abcdefghijklmnop=o1:One\nnonsense\n");
    ASSERT_FALSE(broken);
    // One bad line refuses the whole file, even though the first line is valid. The message counts
    // lines from 1.
    EXPECT_TRUE(broken.error().text().starts_with("line 2: ")) << broken.error().text();
}

TEST(PlatformOptions, ListenAddresses) {
    EXPECT_EQ(platform::ParseListen("127.0.0.1:0"), (std::pair<std::string, int>{"127.0.0.1", 0}));
    // An empty host falls back to the loopback address, not to all interfaces.
    EXPECT_EQ(platform::ParseListen(":8080"), (std::pair<std::string, int>{"127.0.0.1", 8080}));
    EXPECT_EQ(platform::ParseListen("[::1]:9"), (std::pair<std::string, int>{"::1", 9}));
    // These lack a port, have an empty one, or give one that is over 65535, negative or not a
    // number.
    for (const char* bad : {"localhost", "h:", "h:65536", "h:-1", "h:x"})
        EXPECT_FALSE(platform::ParseListen(bad)) << bad;
}

TEST(PlatformPaths, EscapingForStorageUrls) {
    // Slashes stay as separators, while the plus and percent signs are escaped. The "ü" becomes
    // its two UTF-8 bytes, %C3%BC.
    EXPECT_EQ(platform::EscapeUrlPath("docs/a b+c%/ü.png"), "docs/a%20b%2Bc%25/%C3%BC.png");
    EXPECT_EQ(platform::ContentTypeFor("x/Y.PNG"), "image/png");
    EXPECT_EQ(platform::ContentTypeFor("a.tar.gz"), "application/octet-stream");
    // The dot belongs to a folder name, so the file has no extension and gets the general type.
    EXPECT_EQ(platform::ContentTypeFor("v1.0/readme"), "application/octet-stream");
}

}  // namespace
}  // namespace velto::test
