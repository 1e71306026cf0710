#include "util/time.hpp"

#include <fmt/format.h>

#include <chrono>

namespace velto::util {
namespace {

using namespace std::chrono;

struct Civil {
    int year;
    unsigned month, day, hour, minute, second;
};

Civil toCivil(std::int64_t localSeconds) {
    sys_seconds tp{seconds{localSeconds}};
    auto dp = floor<days>(tp);
    year_month_day ymd{dp};
    hh_mm_ss hms{tp - dp};
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            static_cast<unsigned>(hms.hours().count()),
            static_cast<unsigned>(hms.minutes().count()),
            static_cast<unsigned>(hms.seconds().count())};
}

std::string offsetText(std::int32_t offset) {
    if (offset == 0) return "Z";
    char sign = offset < 0 ? '-' : '+';
    int abs = offset < 0 ? -offset : offset;
    return fmt::format("{}{:02}:{:02}", sign, abs / 3600, (abs / 60) % 60);
}

std::string format(const Time& t, bool fraction) {
    Civil c = toCivil(t.seconds + t.offset);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                  c.hour, c.minute, c.second);
    if (fraction && t.nanos != 0) {
        std::string frac = fmt::format("{:09}", t.nanos);
        while (frac.back() == '0') frac.pop_back();
        out.append(".").append(frac);
    }
    return out + offsetText(t.offset);
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

Time InLocalZone(std::int64_t secs, std::int32_t nanos) {
    return Time{secs, nanos, LocalOffsetAt(secs)};
}

Time Now() {
    auto now = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(now);
    auto nanos = duration_cast<nanoseconds>(now - secs);
    return InLocalZone(secs.count(), static_cast<std::int32_t>(nanos.count()));
}

std::string FormatRFC3339Nano(const Time& t) {
    return format(t, true);
}
std::string FormatRFC3339(const Time& t) {
    return format(t, false);
}

std::string FormatDate(const Time& t) {
    Civil c = toCivil(t.seconds + t.offset);
    return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::optional<Time> ParseRFC3339(std::string_view s) {
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;

    std::size_t pos = 19;
    std::int32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        std::size_t n = pos - start;
        if (n == 0 || n > 9) return std::nullopt;
        int frac = 0;
        digits(s, start, n, frac);
        for (std::size_t i = n; i < 9; ++i) frac *= 10;
        nanos = frac;
    }
    std::int32_t offset = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;

    std::int64_t local =
        sys_days{ymd}.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + se;
    return Time{local - offset, nanos, offset};
}

}  // namespace velto::util
