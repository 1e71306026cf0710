/*
 * Checks that RFC 3339 text keeps its own offset through parsing and printing, and that malformed
 * text is refused.
 */
#include <gtest/gtest.h>

#include "util/time.hpp"

namespace velto::util {
namespace {

TEST(Time, FormatAndParseRoundTrip) {
    struct Case {
        const char* text;
        const char* nano;   // FormatRFC3339Nano of the parsed value
        const char* whole;  // FormatRFC3339
    } cases[] = {
        {"2025-07-11T06:28:25+02:00", "2025-07-11T06:28:25+02:00", "2025-07-11T06:28:25+02:00"},
        {"2025-07-11T04:28:25.500Z", "2025-07-11T04:28:25.5Z", "2025-07-11T04:28:25Z"},
        {"2024-02-29T23:59:59.123456789-05:30", "2024-02-29T23:59:59.123456789-05:30",
         "2024-02-29T23:59:59-05:30"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        auto t = ParseRFC3339(c.text);
        ASSERT_TRUE(t) << c.text;
        // Trailing zeros of the fraction go, so .500 prints as .5, while the whole-second form
        // drops the fraction.
        EXPECT_EQ(FormatRFC3339Nano(*t), c.nano);
        EXPECT_EQ(FormatRFC3339(*t), c.whole);
    }
    EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->isZero());
    // 06:28:25 at +02:00 is 04:28:25 UTC, which is what the seconds count.
    EXPECT_EQ(ParseRFC3339("2025-07-11T06:28:25+02:00")->seconds, 1752208105);
    // In UTC this is already 01:30 on 12 July; the date follows the value's own offset.
    EXPECT_EQ(FormatDate(*ParseRFC3339("2025-07-11T23:30:00-02:00")), "2025-07-11");
}

TEST(Time, ParseRejects) {
    // Among these are a day February lacks, a missing offset, a point without digits and an offset
    // without its colon.
    for (const char* bad : {"", "2025-07-11", "2025-07-11 06:28:25Z", "2025-13-01T00:00:00Z",
                            "2025-02-30T00:00:00Z", "2025-07-11T06:28:25", "2025-07-11T06:28:25.Z",
                            "2025-07-11T06:28:25Zjunk", "2025-07-11T06:28:25+0200"})
        EXPECT_FALSE(ParseRFC3339(bad)) << bad;
}

}  // namespace
}  // namespace velto::util
