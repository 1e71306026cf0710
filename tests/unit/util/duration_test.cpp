/*
 * Pins the duration syntax from both sides, accepted and refused text, and then the rounding used
 * when a duration is printed.
 */
#include "util/duration.hpp"

#include <gtest/gtest.h>

namespace velto::util {
namespace {

using std::chrono::milliseconds;

// A bare number counts as seconds. 168h here and 169h among the refusals fix the upper bound.
TEST(Duration, ParsesWhatPeopleType) {
    const std::pair<const char*, milliseconds> cases[] = {
        {"30s", std::chrono::seconds(30)},
        {"10m", std::chrono::minutes(10)},
        {"1h", std::chrono::hours(1)},
        {"1m30s", std::chrono::seconds(90)},
        {"250ms", milliseconds(250)},
        {"90", std::chrono::seconds(90)},
        {"0", milliseconds(0)},
        {"1h0m1s", std::chrono::seconds(3601)},
        {"168h", std::chrono::hours(168)},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = ParseDuration(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().text();
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(Duration, RefusesEverythingElse) {
    // "1m30" is refused although "90" passes: a number may lack its unit only when it stands
    // alone.
    for (const char* text : {"", "-5s", "+5s", "5 s", "1.5m", "5d", "s", "m5", "1m30", "169h",
                             "99999999999999999999s", "5S"}) {
        auto parsed = ParseDuration(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().text(), std::string("invalid duration \"") + text + "\"");
    }
}

TEST(Duration, FormatsToTheShownPrecision) {
    // 59960 ms would round to 60.0s, so it moves on to the minute form, while 59949 stays at
    // 59.9s. Negative input prints as zero.
    const std::pair<long, const char*> cases[] = {
        {0, "0.0s"},      {49, "0.0s"},    {50, "0.1s"},     {1000, "1.0s"},      {1999, "2.0s"},
        {59949, "59.9s"}, {59960, "1m0s"}, {125000, "2m5s"}, {3603000, "1h0m3s"}, {-5, "0.0s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(FormatDuration(milliseconds(ms)), text) << ms;
}

}  // namespace
}  // namespace velto::util
