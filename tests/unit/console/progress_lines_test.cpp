/*
 * Runs each case of one table through a ProgressLines and compares the complete lines it gives
 * out, newlines included. A case is a total and a list of advances; the loop moves a clock of its
 * own before each advance, so the elapsed times come from the table and not from real time.
 */
#include "console/progress_lines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velto::console {
namespace {

using namespace std::chrono_literals;

struct Advance {
    std::chrono::seconds after;  // since the previous advance
    std::int64_t n;
};

struct Case {
    const char* name;
    std::int64_t total;
    std::vector<Advance> advances;
    std::vector<std::string> lines;
};

// Every tenth or every five seconds, whichever is rarer, and the end always.
TEST(ProgressLines, ALineForTheRarerOfEachTenthAndFiveSeconds) {
    const std::vector<Advance> tenthEachSecond(10, Advance{1s, 10});
    const std::vector<Advance> itemEachMinute(4, Advance{60s, 1});
    // At ten items a second a tenth is reached every second, so the five seconds hold the first
    // line back to 50%. At one item a minute the five seconds are long past, and each 25% brings a
    // line.
    const Case cases[] = {
        {"fast: the clock decides",
         100,
         tenthEachSecond,
         {"Uploading pages 50% (50/100), 5s elapsed\n",
          "Uploading pages 100% (100/100), 10s elapsed\n"}},
        {"slow: the share decides",
         4,
         itemEachMinute,
         {"Uploading pages 25% (1/4), 1m0s elapsed\n", "Uploading pages 50% (2/4), 2m0s elapsed\n",
          "Uploading pages 75% (3/4), 3m0s elapsed\n",
          "Uploading pages 100% (4/4), 4m0s elapsed\n"}},
        {"short: the end alone",
         3,
         {{0s, 1}, {0s, 1}, {1s, 1}},
         {"Uploading pages 100% (3/3), 1s elapsed\n"}},
        {"slow within a tenth: nothing until the share grows",
         1000,
         {{30s, 1}, {30s, 99}, {1s, 1}, {1s, 899}},
         {"Uploading pages 10% (100/1000), 1m0s elapsed\n",
          "Uploading pages 100% (1000/1000), 1m2s elapsed\n"}},
        {"past the total: counted to the total, once",
         2,
         {{0s, 5}, {0s, 1}},
         {"Uploading pages 100% (2/2), 0s elapsed\n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        std::chrono::steady_clock::time_point now{};
        ProgressLines progress(
            c.total, "Uploading pages", [&](std::string_view line) { lines.emplace_back(line); },
            [&] { return now; });
        for (const Advance& a : c.advances) {
            // The clock moves before the items are added: in the third case the last item arrives
            // at 1s, and its line says so.
            now += a.after;
            progress.Add(a.n);
        }
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

}  // namespace
}  // namespace velto::console
