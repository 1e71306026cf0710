// Local times on Windows when TZ holds a zone name the C runtime cannot read
// (MSYS2 and Cygwin shells set "Europe/Berlin" or "Etc/GMT-2"): the zone is
// then the system's. CTest runs this suite with the host zone
// America/New_York, which Wine makes the system's zone and which none of the
// names below means, so a misread TZ cannot pass for the system's zone.
#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <optional>
#include <string>

#include "support/env_guard.hpp"
#include "util/time.hpp"

namespace velto::util {
namespace {

constexpr std::int64_t kSummer = 1752208105;  // 2025-07-11T04:28:25Z
constexpr std::int64_t kWinter = 1736908200;  // 2025-01-15T02:30:00Z

bool systemZoneIsNewYork() {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return false;
    return zone.Bias == 300 && zone.DaylightBias == -60;
}

// TZ for the guard's lifetime. The runtime reads TZ once per process, at its
// first local time; a program started with this TZ would have read it.
struct TZGuard {
    explicit TZGuard(const std::optional<std::string>& tz) : env("TZ", tz) { ::_tzset(); }
    ~TZGuard() { ::_tzset(); }
    test::EnvGuard env;
};

TEST(WindowsTimeZone, TheSystemZoneUnlessTheRuntimeReadsTZ) {
    if (!systemZoneIsNewYork())
        GTEST_SKIP() << "needs the system zone America/New_York, as CTest sets it for Wine";
    struct Case {
        std::optional<std::string> tz;
        const char* summer;  // FormatRFC3339 of kSummer in the local zone
        const char* winter;
    } cases[] = {
        // Zone names and an empty TZ: the system's zone.
        {std::nullopt, "2025-07-11T00:28:25-04:00", "2025-01-14T21:30:00-05:00"},
        {"", "2025-07-11T00:28:25-04:00", "2025-01-14T21:30:00-05:00"},
        {"Europe/Berlin", "2025-07-11T00:28:25-04:00", "2025-01-14T21:30:00-05:00"},
        {"Etc/GMT-2", "2025-07-11T00:28:25-04:00", "2025-01-14T21:30:00-05:00"},
        {"Asia/Kolkata", "2025-07-11T00:28:25-04:00", "2025-01-14T21:30:00-05:00"},
        {"CET", "2025-07-11T00:28:25-04:00", "2025-01-14T21:30:00-05:00"},
        // The runtime's own form, and plain UTC, as the runtime reads them.
        {"JST-9", "2025-07-11T13:28:25+09:00", "2025-01-15T11:30:00+09:00"},
        {"IST-5:30", "2025-07-11T09:58:25+05:30", "2025-01-15T08:00:00+05:30"},
        {"UTC0", "2025-07-11T04:28:25Z", "2025-01-15T02:30:00Z"},
        {"UTC", "2025-07-11T04:28:25Z", "2025-01-15T02:30:00Z"},
    };
    for (const auto& c : cases) {
        TZGuard guard(c.tz);
        const std::string name = c.tz ? "TZ=" + *c.tz : "TZ unset";
        EXPECT_EQ(FormatRFC3339(InLocalZone(kSummer, 0)), c.summer) << name;
        EXPECT_EQ(FormatRFC3339(InLocalZone(kWinter, 0)), c.winter) << name;
    }
}

// The offset follows the instant, not today's rules: before 2007 the United
// States kept summer time from April, so late March was still standard time.
TEST(WindowsTimeZone, TheSystemZoneUsesTheRulesOfTheInstantsYear) {
    if (!systemZoneIsNewYork())
        GTEST_SKIP() << "needs the system zone America/New_York, as CTest sets it for Wine";
    for (const std::optional<std::string>& tz : {std::optional<std::string>{}, {"Europe/Berlin"}}) {
        TZGuard guard(tz);
        EXPECT_EQ(LocalOffsetAt(1143547200), -5 * 3600) << tz.value_or("unset");  // 2006-03-28
        EXPECT_EQ(LocalOffsetAt(1206705600), -4 * 3600) << tz.value_or("unset");  // 2008-03-28
    }
}

}  // namespace
}  // namespace velto::util
