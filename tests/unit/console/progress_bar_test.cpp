/*
 * Checks what a progress bar writes, byte for byte: a test builds a bar, advances it and compares
 * the writes with strings put together from the small helpers. Where BarFixture is used, it
 * supplies both the output and the clock, so a test moves `now` before it advances and the times
 * in the line follow exactly. Two tests draw to real standard output instead, inside a capture
 * that has to exist before the bar draws. The final test covers the form of durations on its own.
 */
#include "console/progress_bar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "support/capture.hpp"
#include "support/env_guard.hpp"

namespace velto::console {
namespace {

using namespace std::chrono_literals;

// A bar drawing into a list of writes, on a clock the test moves by hand.
struct BarFixture {
    std::vector<std::string> writes;
    std::chrono::steady_clock::time_point now{};

    // Both lambdas hold a pointer to this fixture, so it must outlive the bar and stay where it
    // is; declaring it before the bar does that, as locals are destroyed in reverse order. Each
    // write is copied, because a view need not outlast the call.
    ProgressBar make(std::int64_t total) {
        return ProgressBar(
            total, "Uploading pages", [this](std::string_view b) { writes.emplace_back(b); },
            [this] { return now; });
    }
};

// Every cell carries its own colour and reset, so n cells are n full sequences and not one
// sequence around the run; zero cells give an empty string.
std::string filled(int n) {
    std::string cells;
    for (int i = 0; i < n; ++i) cells += "\x1b[32m━\x1b[0m";
    return cells;
}
const std::string kHead = "\x1b[32m>\x1b[0m";
const std::string kReset = "\x1b[0m";

std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}
std::string clear(std::size_t n) {
    return "\r" + spaces(n) + "\r";
}

TEST(ProgressBar, OneOfThreeShowsFilledLengthThirteen) {
    BarFixture f;
    ProgressBar bar = f.make(3);
    f.now += 1s;
    EXPECT_TRUE(bar.Advance());
    ASSERT_EQ(f.writes.size(), 1u);
    // One of three fills 40 * 1 / 3 = 13 cells, rounded down. The head takes the last of them,
    // which leaves 12 plain cells and 27 blanks. One item took 1s, so the two left are put at 2s.
    EXPECT_EQ(f.writes[0], "\rUploading pages  33% [" + filled(12) + kHead + spaces(27) +
                               "] (1/3) [1s:2s]" + kReset);
}

TEST(ProgressBar, FourAdvancesDrawQuartersThenCompletionLine) {
    BarFixture f;
    ProgressBar bar = f.make(4);
    for (int i = 0; i < 4; ++i) {
        f.now += 1s;
        bar.Advance();
    }
    // Each running line is 77 columns wide: 15 description, 5 percentage,
    // 2 + 40 + 2 bar, 5 count, 1 space, 7 times.
    const std::vector<std::string> expected = {
        "\rUploading pages  25% [" + filled(9) + kHead + spaces(30) + "] (1/4) [1s:3s]" + kReset,
        clear(77) + "\rUploading pages  50% [" + filled(19) + kHead + spaces(20) +
            "] (2/4) [2s:2s]" + kReset,
        clear(77) + "\rUploading pages  75% [" + filled(29) + kHead + spaces(10) +
            "] (3/4) [3s:1s]" + kReset,
        clear(77) + "\rUploading pages 100% [" + filled(40) + "] (4/4)" + kReset + "\n",
    };
    // Comparing the whole list also fixes one write per advance and no clearing before the first
    // line. The completed line has neither head nor times, and it alone ends in a newline.
    EXPECT_EQ(f.writes, expected);
    EXPECT_EQ(bar.Count(), 4);
}

TEST(ProgressBar, NoFilledCellsMeansNoColourAndNoReset) {
    BarFixture f;
    ProgressBar bar = f.make(100);
    bar.Advance();  // no time has passed: nothing to estimate from
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0], "\rUploading pages   1% [" + spaces(40) + "] (1/100) [0s:0s]");
}

TEST(ProgressBar, ClearsAsWideAsTheWidestLineSoFar) {
    BarFixture f;
    ProgressBar bar = f.make(3);
    f.now += 65s;
    bar.Advance();  // "[1m5s:2m10s]": 82 columns
    f.now += 1s;
    bar.Advance();  // "[1m6s:33s]": 80 columns
    EXPECT_TRUE(f.writes[1].starts_with(clear(82) + "\r"));
    EXPECT_TRUE(f.writes[1].ends_with("] (2/3) [1m6s:33s]" + kReset));
    bar.Advance();
    // The line being replaced has only 80 columns, yet the clearing stays at the widest, 82.
    EXPECT_TRUE(f.writes[2].starts_with(clear(82) + "\r"));
}

TEST(ProgressBar, RemainingTimeFollowsTheRecentRate) {
    BarFixture f;
    ProgressBar bar = f.make(100);
    f.now += 100s;  // a slow first item must not weigh on the estimate for long
    bar.Advance();
    for (int i = 0; i < 11; ++i) {
        f.now += 1s;
        bar.Advance();
    }
    // The last ten advances took a second each; 88 items are left.
    EXPECT_TRUE(f.writes.back().ends_with("(12/100) [1m51s:1m28s]" + kReset)) << f.writes.back();
}

TEST(ProgressBar, IgnoredAdvancesDrawNothing) {
    {
        BarFixture f;
        ProgressBar empty = f.make(0);
        EXPECT_FALSE(empty.Advance());
        EXPECT_FALSE(empty.Add(3));
        EXPECT_TRUE(f.writes.empty());
    }
    {
        BarFixture f;
        ProgressBar bar = f.make(1);
        EXPECT_FALSE(bar.Add(0));
        EXPECT_TRUE(f.writes.empty());
        EXPECT_TRUE(bar.Advance());
        EXPECT_FALSE(bar.Advance());
        EXPECT_EQ(f.writes.size(), 1u);
        EXPECT_EQ(bar.Count(), 1);
    }
}

TEST(ProgressBar, AddStopsAtTheTotal) {
    BarFixture f;
    ProgressBar bar = f.make(3);
    EXPECT_TRUE(bar.Add(5));
    EXPECT_EQ(bar.Count(), 3);
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0], "\rUploading pages 100% [" + filled(40) + "] (3/3)" + kReset + "\n");
}

TEST(ProgressBar, WritesEscapesToRedirectedStandardOutput) {
    test::StdoutCapture capture;
    ProgressBar bar(1, "Pages");
    bar.Advance();
    EXPECT_EQ(capture.text(), "\rPages 100% [" + filled(40) + "] (1/1)" + kReset + "\n");
}

// Drop every escape sequence: what a bar looks like without colour.
std::string withoutEscapes(std::string text) {
    // Each pass cuts from an escape byte through the next 'm', so this fits only sequences that
    // end in that letter, as the colour and reset ones do. The search then starts again from the
    // front until no escape byte is left.
    for (std::size_t at; (at = text.find('\x1b')) != std::string::npos;)
        text.erase(at, text.find('m', at) - at + 1);
    return text;
}

// The bar is coloured even when redirected, but never once the user has
// asked for no colour; the layout (clearing, cells, counts) stays the same.
TEST(ProgressBar, HonoursARequestForNoColour) {
    struct Case {
        std::optional<std::string> noColor;
        std::optional<std::string> term;
        bool escapes;
    };
    const Case cases[] = {
        {"1", std::nullopt, false},
        {std::nullopt, "dumb", false},
        {"", "xterm", true},  // an empty NO_COLOR asks for nothing
        {std::nullopt, std::nullopt, true},
    };
    const bool colorBefore = ColorEnabled();
    for (const Case& c : cases) {
        std::string drawn;
        {
            test::EnvGuard noColor("NO_COLOR", c.noColor);
            test::EnvGuard term("TERM", c.term);
            // Init runs after the guards have set the variables and before the bar is made, so
            // that the bar draws under this case's environment.
            Init();
            test::StdoutCapture capture;
            ProgressBar bar(2, "Pages");
            bar.Advance();
            bar.Advance();
            drawn = capture.text();
        }
        // The clearing is 67 columns: 5 description, 5 percentage, 2 + 40 + 2 bar, 5 count, 1
        // space, 7 times.
        const std::string colored = "\rPages  50% [" + filled(19) + kHead + spaces(20) +
                                    "] (1/2) [0s:0s]" + kReset + clear(67) + "\rPages 100% [" +
                                    filled(40) + "] (2/2)" + kReset + "\n";
        EXPECT_EQ(drawn, c.escapes ? colored : withoutEscapes(colored)) << c.noColor.value_or("-");
    }
    // The guards are out of scope here, so Init no longer sees the cases' settings. The saved
    // choice goes in last, or Init could replace it.
    Init();
    SetColorEnabled(colorBefore);
}

TEST(FormatSeconds, Forms) {
    // Units below the largest stay even when zero, so 3600 reads 1h0m0s; 3723 is 3600 + 2 * 60 +
    // 3. A negative count reads as zero.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0s"},    {5, "5s"},        {59, "59s"},      {60, "1m0s"},
        {65, "1m5s"}, {3600, "1h0m0s"}, {3723, "1h2m3s"}, {-3, "0s"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(FormatSeconds(seconds), text) << seconds;
}

}  // namespace
}  // namespace velto::console
