// The server stays available to ordinary clients while others connect and
// dawdle, and a stop request ends it at any moment.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform_client.hpp"
#include "raw_connection.hpp"
#include "support/platform_launcher.hpp"

namespace velto::test {
namespace {

constexpr std::string_view kRequestStart = "GET /api/organizations/details HTTP/1.1\r\nHost: p\r\n";

TEST(Availability, SlowClientsDoNotLockOthersOut) {
    struct Case {
        const char* name;
        int addresses;  // the slow clients come from this many loopback addresses
        int held;       // how many of the 64 the server keeps open
    };
    for (const Case& c : {Case{"one address", 1, 32}, Case{"64 addresses", 64, 64}}) {
        SCOPED_TRACE(c.name);
        // A header deadline far away: every slow client is still held below.
        PlatformLauncher platform({"--header-timeout", "10m"});
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 64; ++i) {
            auto from = fmt::format("127.0.1.{}", 1 + i % c.addresses);
            slow.push_back(std::make_unique<RawConnection>(platform.port(), from));
            slow.back()->send(kRequestStart);
        }

        PlatformClient api{platform, platform.token()};
        EXPECT_EQ(api.get("/api/organizations/details").status, 200);

        // Only now do the slow clients finish their requests: the ones held
        // are answered (401: no token), the ones over the cap were turned away.
        int held = 0;
        for (auto& conn : slow) {
            conn->send("Connection: close\r\n\r\n");
            int status = StatusOf(conn->readToEnd());
            EXPECT_TRUE(status == 401 || status == 503 || status == 0) << status;
            held += status == 401;
        }
        EXPECT_EQ(held, c.held);
    }
}

// Slow clients from many addresses stay within each address's cap, so only
// a bound over all of them keeps workers free: beyond it the one that has
// waited longest is dropped.
TEST(Availability, ManySlowClientsFromManyAddressesDoNotLockOthersOut) {
    // A header deadline far away: only the bound can end a slow client here.
    PlatformLauncher platform({"--header-timeout", "1m"});
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 1000; ++i) {
        slow.push_back(std::make_unique<RawConnection>(platform.port(),
                                                       fmt::format("127.0.2.{}", 1 + i % 40)));
        slow.back()->send(kRequestStart);
    }

    // Served while all 1000 are still open on this side.
    PlatformClient api{platform, platform.token()};
    ASSERT_EQ(api.get("/api/organizations/details").status, 200);

    // The oldest was closed by the server, unanswered; the newest is still
    // held and answered when it finishes its request (401: no token).
    EXPECT_EQ(slow.front()->readToEnd(), "");
    slow.back()->send("Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(slow.back()->readToEnd()), 401);
}

// A client sending many files keeps its connection: it is not closed after a
// handful of requests, which would cost a handshake every few files.
TEST(Availability, OneConnectionCarriesManyRequests) {
    PlatformLauncher platform;
    RawConnection conn(platform.port());
    constexpr int kRequests = 50;
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += fmt::format("{}{}\r\n", kRequestStart,
                                i + 1 == kRequests ? "Connection: close\r\n" : "");
    ASSERT_TRUE(conn.send(requests));
    std::string answers = conn.readToEnd();
    int answered = 0;
    for (auto at = answers.find("HTTP/1.1 401"); at != std::string::npos;
         at = answers.find("HTTP/1.1 401", at + 1))
        ++answered;
    EXPECT_EQ(answered, kRequests);
}

// A body announced larger than its limit is refused before it is read: the
// answer comes while the client is still sending, not once the server has
// taken in (or waited out) the whole body.
TEST(Availability, ABodyAnnouncedTooLargeIsRefusedBeforeItArrives) {
    PlatformLauncher platform({"--max-body", "32M", "--max-json-body", "4K"});
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("limits", "org-1");
    struct Case {
        const char* name;
        std::string target;
        std::size_t announced;
    };
    for (const Case& c : {
             Case{"upload over --max-body",
                  "/api/services/" + id + "/files?path=big.bin&hash=" + std::string(32, '0'),
                  64 << 20},
             Case{"page list over --max-json-body", "/api/services/" + id + "/pages", 16 << 20},
         }) {
        SCOPED_TRACE(c.name);
        RawConnection conn(platform.port());
        conn.send(
            fmt::format("POST {} HTTP/1.1\r\nHost: p\r\nAuthorization: Bearer {}\r\n"
                        "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n",
                        c.target, platform.token(), c.announced));
        const std::string chunk(64 * 1024, ' ');
        std::size_t sent = 0;
        while (sent < c.announced && !conn.answered() && conn.send(chunk)) sent += chunk.size();
        EXPECT_LT(sent, c.announced);
        std::string answer = conn.readToEnd();
        EXPECT_EQ(StatusOf(answer), 413) << answer;
        EXPECT_NE(answer.find(R"("error":"request body too large")"), std::string::npos) << answer;
    }
    // The server goes on serving.
    EXPECT_EQ(api.get("/api/services/" + id + "/pages").status, 200);
}

TEST(Availability, HeadersMustArriveInTimeAndInReason) {
    PlatformLauncher platform({"--header-timeout", "1s"});

    // A header line every 100 ms keeps each read well within the read
    // timeout; only a bound on the whole header time ends this.
    RawConnection trickle(platform.port());
    trickle.send(kRequestStart);
    int lines = 0;
    while (lines < 100 && !trickle.answered()) {
        trickle.send(fmt::format("X-Line-{}: x\r\n", lines++));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(lines, 100);
    EXPECT_EQ(StatusOf(trickle.readToEnd()), 400);

    RawConnection flood(platform.port());
    std::string headers(kRequestStart);
    for (int i = 0; i < 40; ++i)
        headers += fmt::format("X-Big-{}: {}\r\n", i, std::string(4000, 'a'));
    flood.send(headers + "\r\n");
    std::string answer = flood.readToEnd();
    EXPECT_EQ(StatusOf(answer), 400);
    EXPECT_NE(answer.find(R"("success":false)"), std::string::npos) << answer;

    PlatformClient api{platform, platform.token()};
    EXPECT_EQ(api.get("/api/organizations/details").status, 200);
}

TEST(Availability, AStopRightAfterStartEndsTheServer) {
    std::chrono::steady_clock::duration slowest{};
    for (int i = 0; i < 50; ++i) {
        PlatformLauncher platform;
        // A connection in the middle of its request must not hold the stop up.
        RawConnection pending(platform.port());
        pending.send(kRequestStart);
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(platform.stop(), 0) << "run " << i;
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    RecordProperty(
        "slowest_stop_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
}

}  // namespace
}  // namespace velto::test
