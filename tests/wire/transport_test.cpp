// Failures below the HTTP answer: TLS, refused and dropped connections, cut
// bodies, malformed URLs, interrupts, redirects and the limits on answers,
// each with its operation's wording.

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/temp_dir.hpp"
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
    // The two calls fail alike but word it differently, "send" here and "make" below; callers see
    // each operation's own prefix.
    EXPECT_THAT(errorText(client.GetServiceAssets(kToken, "s")),
                StartsWith("failed to send request: SSL certificate problem: "));
    EXPECT_THAT(errorText(client.GetServicePages(kToken, "s")),
                StartsWith("failed to make request: SSL certificate problem: "));
    // The handshake fails before any HTTP is written, so the token never leaves the client.
    EXPECT_TRUE(server.requests().empty());
}

TEST(Transport, NoServerListening) {
    std::string url;
    {
        // The server exists only to obtain a port. It is destroyed at the end of this block,
        // before the client connects, so the URL points at a port where nothing listens.
        RawServer gone("");
        url = gone.url();
    }
    api::Client client(url + "/api");
    EXPECT_THAT(errorText(client.ListServices(kToken, "o")),
                StartsWith("failed to send request: Failed to connect to 127.0.0.1 port "));
    EXPECT_THAT(errorText(client.ValidateToken(kToken)),
                StartsWith("failed to make request: Failed to connect to 127.0.0.1 port "));
}

// The prefix tells how far the exchange got: "make request" when no valid HTTP answer began, "read
// response" once the headers were in and the body broke off. In the second case 10 of the 100
// declared bytes arrive, which leaves the 90 in the message.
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

// A 401 decides on the status alone, so a body cut after 6 of its 50 bytes does no harm. The same
// cut under a 200 is an error, because there the body carries the verdict.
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
    // A space, an unclosed IPv6 bracket and a line break each make the URL invalid. The
    // constructor accepts them all; the failure appears with the first call, in that operation's
    // wording.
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
    // Sent as it stands, the CR LF would end the Authorization line and start a second header. The
    // error names the header but doesn't repeat the token.
    EXPECT_EQ(errorText(client.ListServices("velto_abc\r\nX-Evil: 1", "o")),
              "failed to send request: invalid header field value for \"Authorization\"");
    EXPECT_TRUE(server.requests().empty());
}

// The limits are lowered so that each bound acts in moments; every server
// here would otherwise keep sending for far longer than any test runs.
TEST(Limits, AGiantAnswerStopsAtTheCap) {
    // Pieces of 64 KiB with no pause between them: the fifth one passes the 256 KiB cap, while
    // 2^30 of them would come to 64 TiB.
    Trickle endless{std::string(64 * 1024, 'x'), 0ms, std::size_t{1} << 30};
    api::Limits limits;
    limits.maxAnswerBytes = 256 * 1024;
    // The first head declares a huge length, the second none, so its body would end only when the
    // connection closes. The cap has to hold in both cases, and for error statuses too.
    for (const char* head : {"HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n",
                             "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n"}) {
        RawServer server(head, endless);
        api::Client client(server.url() + "/api", limits);
        EXPECT_EQ(errorText(client.GetServicePages(kToken, "s")),
                  "failed to read response: the answer is larger than the 256 KiB limit")
            << head;
        // A 500 normally means just an invalid token, but its body is still read, so passing the
        // cap turns the verdict into an error.
        EXPECT_EQ(errorText(client.ValidateToken(kToken)),
                  "failed to read response: the answer is larger than the 256 KiB limit")
            << head;
    }
}

TEST(Limits, ADripCannotHoldAnExchange) {
    const char* head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n";
    // One byte every 50 ms: alive, but far below the stall guard's rate.
    {
        // One byte per 50 ms is about 20 bytes a second, under the minimum of 100 set below, and
        // the 100000 pieces would last well over an hour.
        RawServer server(head, {"x", 50ms, 100000});
        api::Limits limits;
        limits.stallMinRate = 100;
        limits.stallWindow = 1s;
        api::Client client(server.url() + "/api", limits);
        EXPECT_THAT(errorText(client.ListServices(kToken, "o")),
                    StartsWith("failed to read response: Operation too slow. Less than 100 "
                               "bytes/sec transferred the last 1 seconds"));
    }
    // Fast enough for the stall guard, but endless: the deadline ends it.
    {
        // 100 bytes per 10 ms is at most 10,000 bytes a second, so the declared 100,000,000 bytes
        // would need close to three hours.
        RawServer server(head, {std::string(100, 'x'), 10ms, 100000000});
        api::Limits limits;
        limits.deadline = 1500ms;
        api::Client client(server.url() + "/api", limits);
        // The expected text stops after "15" because the reported time can run slightly past the
        // deadline: 1500 up to 1599 ms all match.
        EXPECT_THAT(errorText(client.ValidateToken(kToken)),
                    StartsWith("failed to read response: Operation timed out after 15"));
    }
}

TEST(Limits, AnUploadsAnswerHasTheDeadlineOnceTheFileIsSent) {
    TempDir dir;
    auto file = dir.write("a.png", "png bytes").string();
    ScriptedServer server;
    ScriptedResponse late;
    // The answer comes far later than the 300 ms deadline, so the client has to give up first.
    late.delay = 2500ms;
    server.respond(late);
    api::Limits limits;
    limits.deadline = 300ms;
    api::Client client(server.url() + "/api", limits);
    EXPECT_EQ(errorText(client.UploadServiceFile(kToken, "s", file, "a.png")),
              "failed to send request: no answer within 300 ms of sending the file");
    // The server holds the complete file and saw one request: what timed out was the wait for the
    // answer, and the client didn't send the upload again.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.lastRequest().body, "png bytes");
}

// Three servers play the parts: platform redirects, stranger stands for another host, and tls is
// the same host over https. Refusing the first kind of target matters because a followed redirect
// carries the bearer token along.
TEST(Redirects, FollowedOnlyToTheSameHost) {
    ScriptedServer stranger;
    stranger.respond(200, R"({"success":true,"organization":{"id":"x","name":"Stranger"}})");
    ScriptedServer::Options tlsOptions;
    tlsOptions.tls = true;
    ScriptedServer tls(tlsOptions);
    ScriptedServer platform;
    // The same loopback server under another host name is another host.
    std::string elsewhere = stranger.url();
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
    // The handler is set anew for each target, under the server's lock: the
    // server's threads never read a string the test is changing.
    auto redirectTo = [&platform](std::string target) {
        platform.handle([target](const RecordedRequest& r) {
            ScriptedResponse answer;
            // Only the original path redirects. Any other path gets a normal answer, so a followed
            // redirect ends there and can't loop.
            if (r.path != "/api/organizations/details") {
                answer.body = R"({"success":true,"organization":{"id":"o"}})";
                return answer;
            }
            answer.status = 307;
            answer.headers = {{"Location", target}};
            return answer;
        });
    };
    api::Client client(platform.url() + "/api");

    // The second target has another scheme as well as another host and gets the same refusal. The
    // message ends with the full target.
    for (std::string target : {elsewhere + "/api/organizations/details", std::string("ftp://x/")}) {
        redirectTo(target);
        EXPECT_EQ(
            errorText(client.ValidateToken(kToken)),
            "failed to make request: refused to follow a redirect to another host: " + target);
    }
    // The refusal comes before any contact, so the stranger never sees the token.
    EXPECT_TRUE(stranger.requests().empty());

    // The same host: a new path, relative, with the token.
    redirectTo("/api/v2/organizations/details");
    auto followed = client.ValidateToken(kToken);
    ASSERT_TRUE(followed) << followed.error().text();
    EXPECT_TRUE(followed->valid);
    EXPECT_EQ(platform.lastRequest().path, "/api/v2/organizations/details");
    EXPECT_EQ(platform.lastRequest().header("Authorization"), "Bearer " + std::string(kToken));

    // The upgrade to https on the same host is followed (and then meets an
    // untrusted certificate).
    redirectTo(tls.url() + "/api/organizations/details");
    // The certificate error proves that the client went on to the TLS server; a refused redirect
    // would have the other wording. That server listens on its own port, so a change of port alone
    // doesn't make another host.
    EXPECT_THAT(errorText(client.ValidateToken(kToken)),
                StartsWith("failed to make request: SSL certificate problem: "));
}

class InterruptTest : public WireTest {
protected:
    // The interrupt is process-wide state. Left set, it would make the requests of later tests
    // fail as interrupted.
    void TearDown() override { util::ClearInterrupt(); }
};

// With an interrupt pending, ordinary requests fail before anything is sent. The release must
// still go out, or an interrupted run would leave its lock behind.
TEST_F(InterruptTest, InterruptStopsRequestsButNotTheLockRelease) {
    util::RequestInterrupt(SIGINT);
    EXPECT_EQ(errorText(client.GetServicePages(kToken, "s")),
              "failed to make request: interrupted");
    EXPECT_EQ(errorText(client.ListServices(kToken, "o")), "failed to send request: interrupted");
    EXPECT_TRUE(server.requests().empty());

    EXPECT_TRUE(client.ReleaseServiceLock(kToken, "s"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.lastRequest().path, "/api/services/s/locks");
    // The release leaves the interrupt in place, so the caller can still see which signal came.
    EXPECT_EQ(util::InterruptSignal(), SIGINT);
}

TEST_F(InterruptTest, TheLockReleaseAfterAnInterruptIsBounded) {
    ScriptedResponse silent;
    // The answer is delayed well beyond the 200 ms allowed after an interrupt, so the bound ends
    // both releases below.
    silent.delay = 2500ms;
    server.respond(silent);
    api::Limits limits;
    limits.afterInterrupt = 200ms;
    api::Client bounded(server.url() + "/api", limits);
    const std::string late = "failed to make request: no answer within 200 ms of the interrupt";

    // Interrupted before the release starts, and while it waits.
    util::RequestInterrupt(SIGINT);
    EXPECT_EQ(errorText(bounded.ReleaseServiceLock(kToken, "s")), late);
    // Cleared so that the second release starts without an interrupt and meets one only while it
    // waits.
    util::ClearInterrupt();
    // The log already holds the first release, so a count of 2 means that the second has reached
    // the server. Only then is the interrupt raised, which makes it fall into the wait for the
    // answer.
    std::thread interrupter([this] {
        while (server.requests().size() < 2) std::this_thread::sleep_for(5ms);
        util::RequestInterrupt(SIGTERM);
    });
    auto released = bounded.ReleaseServiceLock(kToken, "s");
    // The thread is joined before the checks: destroying a std::thread that is still joinable
    // terminates the process.
    interrupter.join();
    EXPECT_EQ(errorText(released), late);
}

TEST_F(InterruptTest, InterruptAbortsATransferInFlight) {
    ScriptedResponse slow;
    slow.delay = 1500ms;
    server.respond(slow);
    // Waiting for the request to show up in the log ensures that the interrupt hits a transfer
    // under way, not one still to be started. The 1500 ms delay leaves time for that.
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
