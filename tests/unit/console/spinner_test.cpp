/*
 * Checks the frames, cursor sequences and closing lines of a spinner that draws from a thread of
 * its own. RecordingSink stands between the two threads: the spinner writes into it, and the test
 * waits for a number of writes before it stops the spinner or reads the list. The sink is declared
 * before the spinner, because the write callback points back to it. Closing lines go past the sink
 * to standard output or standard error, so those are captured separately.
 */
#include "console/spinner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "support/capture.hpp"

namespace velto::console {
namespace {

using namespace std::chrono_literals;

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
const char* const kFrames[] = {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};

// Collects a spinner's writes from its drawing thread and lets the test wait
// for a number of them.
class RecordingSink {
public:
    SpinnerOutput output(std::chrono::milliseconds interval) {
        return {.write = [this](std::string_view bytes) { record(bytes); },
                .enabled = true,
                .interval = interval};
    }
    // Counts all writes since the start, so it returns at once when n are already there. There is
    // no time limit: with fewer than n writes the test blocks here.
    void waitForWrites(std::size_t n) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_writes.size() >= n; });
    }
    std::vector<std::string> writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    // Takes no lock itself, because writes() locks the mutex and one thread must not lock it
    // twice.
    std::string bytes() {
        std::string all;
        for (const auto& w : writes()) all += w;
        return all;
    }

private:
    void record(std::string_view bytes) {
        std::lock_guard lock(m_mutex);
        m_writes.emplace_back(bytes);
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_writes;
};

struct NoColor {
    // Initialised before the constructor body runs, so it holds the setting from before colour was
    // turned off.
    bool saved = ColorEnabled();
    NoColor() { SetColorEnabled(false); }
    ~NoColor() { SetColorEnabled(saved); }
};

std::string erase(std::size_t width) {
    return "\r" + std::string(width, ' ') + "\r";
}

TEST(Spinner, DisabledDrawsNothingButStillPrintsClosingLines) {
    NoColor noColor;
    struct Case {
        const char* closing;
        bool success;
        std::string out, err;
    } cases[] = {
        {"", true, "✅ Reading files\n", ""},
        {"Read 3 files", true, "✅ Read 3 files\n", ""},
        {"", false, "", "❌ Reading files\n"},
        {"cannot read", false, "", "❌ cannot read\n"},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        SpinnerOutput output = sink.output(1ms);
        output.enabled = false;
        test::StdoutCapture out;
        test::StderrCapture err;
        Spinner spinner("Reading files", output);
        spinner.UpdateMessage("ignored");
        // An empty closing text falls back to the message given at the start, not to the updated
        // one. Success goes to standard output, Error to standard error.
        c.success ? spinner.Success(c.closing) : spinner.Error(c.closing);
        EXPECT_EQ(out.text(), c.out) << c.closing;
        EXPECT_EQ(err.text(), c.err) << c.closing;
        EXPECT_TRUE(sink.writes().empty());
    }
}

TEST(Spinner, StartSpinnerStaysSilentWhenStandardOutputIsRedirected) {
    NoColor noColor;
    test::StdoutCapture out;
    test::StderrCapture err;
    {
        // The inner block destroys the spinner before the checks, so they cover its destructor
        // too.
        Spinner spinner = StartSpinner("Fetching");
        spinner.Error("");
    }
    EXPECT_EQ(err.text(), "❌ Fetching\n");
    EXPECT_EQ(out.text(), "");
}

TEST(Spinner, DrawsFramesInOrderAndNothingAfterStop) {
    RecordingSink sink;
    Spinner spinner("msg", sink.output(1ms));
    sink.waitForWrites(1 + 10);  // hide-cursor, then ten frames: the cycle wraps
    spinner.Stop();
    const std::vector<std::string> stopped = sink.writes();
    std::this_thread::sleep_for(5ms);  // several intervals: any late frame would show
    ASSERT_EQ(sink.writes(), stopped);

    // Each frame "\r<frame> msg" is 6 characters, so each erasure is 6 spaces.
    const std::size_t frames = stopped.size() - 2;
    // Two writes are not frames: the first hides the cursor, the last shows it and erases. The 11
    // writes waited for hold frames 0 to 9, and frame 8 is kFrames[8 % 8], the first one again.
    // Frame 0 has nothing to erase.
    std::string expected = kHide + "\r⣾ msg";
    for (std::size_t k = 1; k < frames; ++k) expected += erase(6) + "\r" + kFrames[k % 8] + " msg";
    expected += kShow + erase(6);
    EXPECT_EQ(sink.bytes(), expected);
    EXPECT_NE(expected.find(erase(6) + "\r⣾ msg"), std::string::npos);  // wrapped around

    spinner.Stop();  // a second stop writes nothing
    EXPECT_EQ(sink.writes(), stopped);
}

TEST(Spinner, UpdatedMessageShowsAndSizesTheErasure) {
    NoColor noColor;
    RecordingSink sink;
    test::StdoutCapture out;
    Spinner spinner("msg", sink.output(1ms));
    // The hidden cursor and one frame: the old message has to be drawn before it changes, or there
    // would be no 6-character frame to erase.
    sink.waitForWrites(2);
    spinner.UpdateMessage("longer");
    const std::size_t updated = sink.writes().size();
    sink.waitForWrites(updated + 1);
    spinner.Success("");

    // The first frame with the new message erases the old, shorter frame;
    // write 0 hides the cursor, so write i draws frame i - 1.
    const std::vector<std::string> writes = sink.writes();
    std::size_t first = 1;
    while (writes[first].find("longer") == std::string::npos) ++first;
    EXPECT_EQ(writes[first], erase(6) + "\r" + kFrames[(first - 1) % 8] + " longer");
    // "\r<frame> longer" is 1 + 1 + 1 + 6 = 9 characters, so the last erasure has grown with the
    // message.
    EXPECT_EQ(writes.back(), kShow + erase(9));
    // The closing line keeps the message the spinner was started with.
    EXPECT_EQ(out.text(), "✅ msg\n");
}

TEST(Spinner, DestructorAndMoveStopOnceAndShowTheCursor) {
    RecordingSink sink;
    {
        // An interval far beyond the test: stopping must not wait it out.
        Spinner first("msg", sink.output(std::chrono::hours(1)));
        Spinner second = std::move(first);
        first.Stop();
        // Read without waiting, so the first frame must be out by the time the constructor
        // returns. It also shows that stopping the moved-from spinner wrote nothing.
        EXPECT_EQ(sink.bytes(), kHide + "\r⣾ msg");
    }
    EXPECT_EQ(sink.bytes(), kHide + "\r⣾ msg" + kShow + erase(6));
}

TEST(Spinner, ShowCursorIfHiddenReachesOnlyRunningSpinners) {
    RecordingSink sink;
    Spinner spinner("msg", sink.output(std::chrono::hours(1)));
    ShowCursorIfHidden();
    // Only the cursor comes back; the frame is not erased, as the spinner still runs.
    EXPECT_EQ(sink.bytes(), kHide + "\r⣾ msg" + kShow);
    spinner.Stop();
    const std::string stopped = sink.bytes();
    ShowCursorIfHidden();
    EXPECT_EQ(sink.bytes(), stopped);
}

}  // namespace
}  // namespace velto::console
