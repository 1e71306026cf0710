// Stopping `velto docs publish` from outside: however the run is stopped
// (signals, a hung-up terminal, a reader that went away), the service lock
// is given back, no page file is left in the temporary folder, and the next
// publish goes through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class InterruptTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        ASSERT_EQ(publish().status, 0);
    }

    // Change one page and make every file upload wait on the platform, so
    // that whatever the test does next lands while the page's upload is in
    // flight and its temporary file exists.
    void changePageAndHoldUploads() {
        velto.work().write("docs/setup.md", "# Setup\n\nRevision " + std::to_string(++m_revision));
        holdUploads();
    }

    void holdUploads() {
        platform.addFault({{"method", "POST"},
                           {"pathPrefix", "/api/services/" + serviceID() + "/files"},
                           {"status", 0},
                           {"delayMs", 2000},
                           {"times", -1}});
    }

    bool tempPageExists() const { return !noTempPagesLeft(); }

    // The run ended with `status`, the lock is free, no page file is left,
    // and the next publish (without the held uploads) succeeds.
    void expectCleanEnd(const CliResult& r, int status) {
        EXPECT_EQ(r.status, status) << r.out << r.err;
        EXPECT_TRUE(state()["lock"].is_null());
        EXPECT_TRUE(noTempPagesLeft());
        platform.clearFaults();
        CliResult next = publish();
        EXPECT_EQ(next.status, 0) << next.out << next.err;
    }

private:
    std::string serviceID() { return state()["service"]["id"]; }
    int m_revision = 0;
};

// A second Ctrl-C used to end the process at once, leaving the lock held
// and the in-flight page files behind; now it only bounds the clean-up.
TEST_F(InterruptTest, SecondInterruptStillReleasesAndCleansUp) {
    for (int gapMs : {2, 5, 10, 20, 2}) {
        SCOPED_TRACE(gapMs);
        changePageAndHoldUploads();
        CliProcess run(velto, {"docs", "publish", "--yes"});
        ASSERT_TRUE(run.waitUntil([&] { return tempPageExists(); }));
        run.signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        run.signal(SIGINT);
        expectCleanEnd(run.wait(), 130);
    }
}

// A closed terminal and the system's termination request stop the run like
// Ctrl-C, each with its own exit status.
TEST_F(InterruptTest, HangUpAndTerminationStopLikeAnInterrupt) {
    const std::pair<int, int> cases[] = {{SIGHUP, 129}, {SIGTERM, 143}};
    for (const auto& [sig, status] : cases) {
        SCOPED_TRACE(sig);
        changePageAndHoldUploads();
        CliProcess run(velto, {"docs", "publish", "--yes"});
        ASSERT_TRUE(run.waitUntil([&] { return tempPageExists(); }));
        run.signal(sig);
        expectCleanEnd(run.wait(), status);
    }
}

// `velto docs publish | head`: once the reader is gone every write fails,
// which must neither kill the run nor keep its clean-up from happening.
TEST_F(InterruptTest, ClosedOutputNeitherKillsTheRunNorItsCleanUp) {
    const std::pair<int, int> cases[] = {{0, 0}, {SIGINT, 130}};
    for (const auto& [sig, status] : cases) {
        SCOPED_TRACE(sig);
        changePageAndHoldUploads();
        CliProcess run(velto, {"docs", "publish", "--yes"});
        ASSERT_TRUE(run.waitForOutput("Publishing Documentation"));
        run.closeOutput();
        ASSERT_TRUE(run.waitUntil([&] { return tempPageExists(); }));
        if (sig != 0) run.signal(sig);
        expectCleanEnd(run.wait(), status);
    }
}

// However many uploads a Ctrl-C stops, pages or assets, in flight or still
// waiting for a slot, the report is one line that counts them, not one
// error per upload followed by the command's usage.
TEST_F(InterruptTest, StoppedUploadsAreOneLine) {
    struct Case {
        const char* name;
        const char* folder;  // where the twelve new files go
        const char* ext;
        const char* line;
    };
    const Case cases[] = {
        // Ten pages in flight, two waiting, and the changed setup page.
        {"pages", "docs/new", ".md", "interrupted: 13 uploads stopped"},
        {"assets", "docs/img/new", ".png", "interrupted: 12 uploads stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pages = std::string_view(c.ext) == ".md";
        for (int i = 0; i < 12; ++i)
            velto.work().write(fmt::format("{}/f{}{}", c.folder, i, c.ext),
                               fmt::format("# {}\n", i));
        if (pages)
            changePageAndHoldUploads();
        else
            holdUploads();
        CliProcess run(velto, {"docs", "publish", "--yes"});
        // Assets go first, straight after this line; pages are in flight
        // once their temporary files exist.
        ASSERT_TRUE(pages ? run.waitUntil([&] { return tempPageExists(); })
                          : run.waitForOutput("Uploading changes..."));
        run.signal(SIGINT);
        CliResult r = run.wait();
        EXPECT_EQ(r.err, fmt::format("❌ {}\n", c.line));
        EXPECT_THAT(r.out, Not(HasSubstr("failed to upload")));
        expectCleanEnd(r, 130);
    }
}

}  // namespace
}  // namespace velto::test
