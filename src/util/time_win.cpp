#include <cstdlib>
#include <ctime>
#include <string_view>

#include "util/time.hpp"
#include "util/win.hpp"

namespace velto::util {
namespace {

// Seconds from 1601-01-01 (where FILETIME counts from) to 1970-01-01.
constexpr std::int64_t kFileTimeEpoch = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the C runtime reads this TZ as it is meant: three letters, an
// offset of hours with optional minutes and seconds, and an optional
// three-letter summer name ("CET-1CEST", "EST5EDT", "UTC0"). Anything else,
// a zone name like "Europe/Berlin" or "Etc/GMT-2" as MSYS2 and Cygwin shells
// set it, the runtime takes apart letter by letter into a wrong offset. A
// bare "UTC" or "GMT" it reads as offset zero, which is right.
bool runtimeReadsTZ(std::string_view tz) {
    if (tz == "UTC" || tz == "GMT") return true;
    std::size_t i = 0;
    auto letters = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++i)
            if (i >= tz.size() || !isLetter(tz[i])) return false;
        return true;
    };
    // One or two digits.
    auto number = [&] {
        std::size_t start = i;
        while (i < tz.size() && i - start < 2 && isDigit(tz[i])) ++i;
        return i > start;
    };
    if (!letters(3)) return false;
    if (i < tz.size() && (tz[i] == '+' || tz[i] == '-')) ++i;
    if (!number()) return false;
    for (int field = 0; field < 2 && i < tz.size() && tz[i] == ':'; ++field) {
        ++i;
        if (!number()) return false;
    }
    if (i == tz.size()) return true;
    return letters(3) && i == tz.size();
}

// The runtime's reading of TZ: the local wall-clock time of the instant read
// back as if it were UTC, and the difference is the offset (the runtime has
// no tm_gmtoff).
std::int32_t runtimeOffsetAt(std::int64_t seconds) {
    __time64_t tt = seconds;
    std::tm tm{};
    if (::_localtime64_s(&tm, &tt) != 0) return 0;
    __time64_t asUtc = ::_mkgmtime64(&tm);
    if (asUtc == -1) return 0;
    return static_cast<std::int32_t>(asUtc - tt);
}

// The system's zone, with the rules of the instant's own year (a zone's
// summer time rules and offset change over the years).
// SystemTimeToTzSpecificLocalTimeEx would do this in one call, but Wine does
// not have it; the year's rules handed to the plain call come to the same.
std::int32_t systemOffsetAt(std::int64_t seconds) {
    if (seconds < -kFileTimeEpoch) return 0;
    ULARGE_INTEGER ticks{};
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + kFileTimeEpoch) * kTicksPerSecond;
    FILETIME utcFile{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME utc{}, local{};
    if (!::FileTimeToSystemTime(&utcFile, &utc)) return 0;

    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
    TIME_ZONE_INFORMATION rules{};
    if (!::GetTimeZoneInformationForYear(utc.wYear, &zone, &rules)) return 0;
    if (!::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) return 0;

    FILETIME localFile{};
    if (!::SystemTimeToFileTime(&local, &localFile)) return 0;
    ULARGE_INTEGER localTicks{};
    localTicks.LowPart = localFile.dwLowDateTime;
    localTicks.HighPart = localFile.dwHighDateTime;
    auto diff =
        static_cast<std::int64_t>(localTicks.QuadPart) - static_cast<std::int64_t>(ticks.QuadPart);
    return static_cast<std::int32_t>(diff / kTicksPerSecond);
}

}  // namespace

// TZ in the runtime's own form is the user's choice and is honoured as the
// runtime reads it; without one, or with one the runtime would misread, the
// zone is the system's.
std::int32_t LocalOffsetAt(std::int64_t seconds) {
    const char* tz = std::getenv("TZ");
    if (tz && runtimeReadsTZ(tz)) return runtimeOffsetAt(seconds);
    return systemOffsetAt(seconds);
}

}  // namespace velto::util
