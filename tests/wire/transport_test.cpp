// Failures below the HTTP answer: TLS, refused and dropped connections, cut
// bodies, malformed URLs and interrupts, each with its operation's wording.

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "util/interrupt.hpp"
#include "wire_fixture.hpp"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using testing::StartsWith;

TEST(Transport, UntrustedCertificateIsATransportFailure) {
    ScriptedServer::Options options;
    options.tls = true;
    ScriptedServer server(options);
    api::Client client(server.url() + "/api");
    EXPECT_THAT(errorText(client.GetServiceAssets(kToken, "s")),
                StartsWith("failed to send request: SSL certificate problem: "));
    EXPECT_THAT(errorText(client.GetServicePages(kToken, "s")),
                StartsWith("failed to make request: SSL certificate problem: "));
    EXPECT_TRUE(server.requests().empty());
}

TEST(Transport, NoServerListening) {
    std::string url;
    {
        RawServer gone("");
        url = gone.url();
    }
    api::Client client(url + "/api");
    EXPECT_THAT(errorText(client.ListServices(kToken, "o")),
                StartsWith("failed to send request: Failed to connect to 127.0.0.1 port "));
    EXPECT_THAT(errorText(client.ValidateToken(kToken)),
                StartsWith("failed to make request: Failed to connect to 127.0.0.1 port "));
}

TEST(Transport, BrokenAnswers) {
    struct {
        const char* answer;
        const char* error;
    } cases[] = {
        {"", "failed to make request: Empty reply from server"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\"",
         "failed to read response: transfer closed with 90 bytes remaining to read"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"suc",
         "failed to read response: *"},
        {"this is not HTTP\r\n\r\n", "failed to make request: *"},
    };
    for (const auto& c : cases) {
        RawServer server(c.answer);
        api::Client client(server.url() + "/api");
        std::string text = errorText(client.GetServicePages(kToken, "s"));
        std::string expected = c.error;
        if (expected.back() == '*')
            EXPECT_THAT(text, StartsWith(expected.substr(0, expected.size() - 1))) << c.answer;
        else
            EXPECT_EQ(text, expected) << c.answer;
    }
}

TEST(Transport, RefusedTokenNeedsNoBody) {
    RawServer server("HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\n{\"succ");
    api::Client client(server.url() + "/api");
    auto result = client.ValidateToken(kToken);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_FALSE(result->valid);

    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"succ");
    EXPECT_THAT(errorText(api::Client(cut.url() + "/api").ValidateToken(kToken)),
                StartsWith("failed to read response: transfer closed"));
}

TEST(Transport, MalformedBaseUrl) {
    for (const char* base : {"not a url", "http://[::1/api", "http://h/a\nb"}) {
        api::Client client(base);
        EXPECT_THAT(errorText(client.GetServicePages(kToken, "s")),
                    StartsWith("failed to create request: invalid URL "))
            << base;
        EXPECT_THAT(errorText(client.DeleteServiceAssets(kToken, "s", {})),
                    StartsWith("failed to parse URL: invalid URL "))
            << base;
    }
    // A scheme other than HTTP(S) is never attempted.
    EXPECT_THAT(errorText(api::Client("file:///etc").GetServiceAssets(kToken, "s")),
                StartsWith("failed to send request: "));
}

TEST_F(WireTest, TokensCannotSmuggleHeaders) {
    EXPECT_EQ(errorText(client.ListServices("velto_abc\r\nX-Evil: 1", "o")),
              "failed to send request: invalid header field value for \"Authorization\"");
    EXPECT_TRUE(server.requests().empty());
}

class InterruptTest : public WireTest {
protected:
    void TearDown() override { util::ClearInterrupt(); }
};

TEST_F(InterruptTest, InterruptStopsRequestsButNotTheLockRelease) {
    util::RequestInterrupt(SIGINT);
    EXPECT_EQ(errorText(client.GetServicePages(kToken, "s")),
              "failed to make request: interrupted");
    EXPECT_EQ(errorText(client.ListServices(kToken, "o")), "failed to send request: interrupted");
    EXPECT_TRUE(server.requests().empty());

    EXPECT_TRUE(client.ReleaseServiceLock(kToken, "s"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.lastRequest().path, "/api/services/s/locks");
    EXPECT_EQ(util::InterruptSignal(), SIGINT);
}

TEST_F(InterruptTest, InterruptAbortsATransferInFlight) {
    ScriptedResponse slow;
    slow.delay = 1500ms;
    server.respond(slow);
    std::thread interrupter([this] {
        while (server.requests().empty()) std::this_thread::sleep_for(5ms);
        util::RequestInterrupt(SIGTERM);
    });
    auto result = client.GetServiceAssets(kToken, "s");
    interrupter.join();
    EXPECT_EQ(errorText(result), "failed to send request: interrupted");
}

}  // namespace
}  // namespace velto::test
