#pragma once

// Points in time as the program stores and prints them: an instant (seconds
// and nanoseconds since the Unix epoch) with the UTC offset it is shown in.
// Seconds are 64-bit so that the zero time, 0001-01-01T00:00:00Z, fits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::util {

struct Time {
    std::int64_t seconds = kZeroSeconds;  // since 1970-01-01T00:00:00Z
    std::int32_t nanos = 0;               // 0 .. 999,999,999
    std::int32_t offset = 0;              // seconds east of UTC, for display

    // Unix seconds of 0001-01-01T00:00:00Z.
    static constexpr std::int64_t kZeroSeconds = -62135596800;

    bool isZero() const { return seconds == kZeroSeconds && nanos == 0; }
    friend bool operator==(const Time&, const Time&) = default;
};

// The current time in the machine's local zone.
Time Now();
// The instant shown in the machine's local zone (the offset in force then).
Time InLocalZone(std::int64_t seconds, std::int32_t nanos);
// The local zone's offset from UTC in seconds at that instant; 0 when the
// system cannot tell.
std::int32_t LocalOffsetAt(std::int64_t seconds);

// RFC 3339 with the fraction as precise as stored (trailing zeros dropped, none
// when zero) and the offset ("Z" for UTC): 2025-07-11T06:28:25.5+02:00.
std::string FormatRFC3339Nano(const Time& t);
// RFC 3339 to whole seconds (fraction dropped).
std::string FormatRFC3339(const Time& t);
// The date part in the stored offset: 2025-07-11.
std::string FormatDate(const Time& t);
// Parse RFC 3339 (optional fraction of up to 9 digits, "Z" or ±hh:mm).
std::optional<Time> ParseRFC3339(std::string_view text);

}  // namespace velto::util
