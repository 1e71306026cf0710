/*
 * Checks how timestamps are decoded from the JSON forms a body may hold, and how they print in a
 * given time zone. decodeField wraps a value in a small document and returns either the timestamp
 * or the error, which the rejection cases compare word for word. The printing tests depend on the
 * process-wide TZ variable, so ZoneGuard sets it for a scope and restores it afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>

#include "api/decode.hpp"

namespace velto::api {
namespace {

// Decode a timestamp from a body holding it under "t", as a record field would.
Result<Timestamp> decodeField(std::string_view valueText) {
    // The spaces around the value show that the quoted raw text is trimmed to the value itself.
    std::string body = "{\"t\": " + std::string(valueText) + " }";
    auto doc = json::Document::Parse(body);
    if (!doc) return std::unexpected(doc.error());
    Timestamp t;
    if (auto read = ReadTimestamp(doc->root(), "t", t); !read) return std::unexpected(read.error());
    return t;
}

// Show times in a fixed zone; POSIX TZ strings need no zone database.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        // Copied into a string because the pointer from getenv may become invalid once setenv
        // changes the variable.
        if (const char* old = getenv("TZ")) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        // An unset TZ and an empty one mean different zones, so a variable that was not set is
        // removed again.
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

struct FormCase {
    const char* json;
    std::int64_t seconds;
    std::int64_t nanos;
};

TEST(TimestampDecode, AcceptedForms) {
    // The "+01:00" case is 11:00 UTC, hence 3600 seconds less than the noon case above it, and
    // ".25" is 250000000 nanoseconds. When both key styles are present, the underscored one counts
    // only if the plain one is all zero or does not fit.
    const FormCase cases[] = {
        {"{}", 0, 0},
        {"null", 0, 0},
        {R"({"seconds":5,"nanoseconds":0})", 5, 0},
        {R"({"_seconds":5,"_nanoseconds":0})", 5, 0},
        {R"({"seconds":0,"nanoseconds":7})", 0, 7},
        {R"({"Seconds":5})", 5, 0},  // keys match without regard to case
        {R"({"seconds":5,"nanoseconds":1,"_seconds":9,"_nanoseconds":9})", 5, 1},
        {R"({"seconds":0,"nanoseconds":0,"_seconds":9,"_nanoseconds":2})", 9, 2},
        {R"({"seconds":"x","_seconds":3})", 3, 0},  // first form fails on its type, second fits
        {R"("2024-03-01T12:00:00Z")", 1709294400, 0},
        {R"("2024-03-01T12:00:00.25+01:00")", 1709290800, 250000000},
        {"1700000000", 1700000000, 0},
        {"-5", -5, 0},
    };
    for (const auto& c : cases) {
        auto t = decodeField(c.json);
        ASSERT_TRUE(t) << c.json << ": " << t.error().text();
        EXPECT_EQ(t->Seconds, c.seconds) << c.json;
        EXPECT_EQ(t->Nanoseconds, c.nanos) << c.json;
    }
}

// Explicit zeros are refused although "{}" and null read as zero, and "{ }" with a space is
// refused as well.
TEST(TimestampDecode, RejectedFormsQuoteTheRawValue) {
    const char* cases[] = {
        R"({"seconds":0,"nanoseconds":0})",
        R"({"_seconds":0,"_nanoseconds":0})",
        "{ }",
        R"({"other":1})",
        "1.5",
        "1e3",
        "18446744073709551615",  // beyond a signed 64-bit number
        R"("yesterday")",
        R"("2024-03-01 12:00:00Z")",
        "true",
        "[]",
        R"({"seconds": 1.5})",
    };
    for (const char* raw : cases) {
        auto t = decodeField(raw);
        ASSERT_FALSE(t) << raw;
        EXPECT_EQ(t.error().text(), std::string("unable to parse timestamp from JSON: ") + raw);
    }
    // The raw text is the platform's: its control characters show escaped.
    auto t = decodeField("{\n}");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().text(), R"(unable to parse timestamp from JSON: {\n})");
}

TEST(TimestampDecode, MissingKeyLeavesZero) {
    auto doc = json::Document::Parse(R"({"other":1})");
    ASSERT_TRUE(doc);
    // Starts from a nonzero value to show that a missing key leaves the target untouched.
    Timestamp t{3, 4};
    ASSERT_TRUE(ReadTimestamp(doc->root(), "t", t));
    EXPECT_EQ(t, (Timestamp{3, 4}));
}

TEST(TimestampString, WholeSecondsInLocalZone) {
    {
        ZoneGuard utc("UTC0");
        EXPECT_EQ((Timestamp{1709294400, 0}).String(), "2024-03-01T12:00:00Z");
        EXPECT_EQ((Timestamp{}).String(), "1970-01-01T00:00:00Z");
        // Nanoseconds carry into the seconds, and a negative value borrows.
        EXPECT_EQ((Timestamp{10, 1'500'000'000}).String(), "1970-01-01T00:00:11Z");
        // Ten seconds less one nanosecond is 9.999999999, which is cut to 9.
        EXPECT_EQ((Timestamp{10, -1}).String(), "1970-01-01T00:00:09Z");
    }
    // POSIX counts zones westward, so "-5:30" lies east of UTC and prints as "+05:30".
    ZoneGuard india("IST-5:30");
    EXPECT_EQ((Timestamp{1709294400, 0}).String(), "2024-03-01T17:30:00+05:30");
    util::Time t = (Timestamp{1709294400, 250}).Time();
    // The seconds remain UTC; the zone appears only in the offset, 19800 seconds.
    EXPECT_EQ(t.seconds, 1709294400);
    EXPECT_EQ(t.nanos, 250);
    EXPECT_EQ(t.offset, 5 * 3600 + 30 * 60);
}

TEST(TimestampString, ExtremeValuesStayWithinTheCalendar) {
    ZoneGuard utc("UTC0");
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Adding these nanoseconds to these seconds would overflow 64 bits; the result is held at the
    // ends of years 9999 and 0.
    EXPECT_EQ((Timestamp{kMax, kMax}).String(), "9999-12-31T23:59:59Z");
    EXPECT_EQ((Timestamp{kMin, kMin}).String(), "0000-01-01T00:00:00Z");
}

}  // namespace
}  // namespace velto::api
